// What FlashPlayer keeps of movie variables: the bound paths with their script values, and
// the path prefixes that make dotted reads (FlashPlayer.game.score) possible. Both are hash
// tables of 17 buckets keyed by the path without regard to case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace vantor {

class CMovieBindings {
public:
    static constexpr uint32_t kBuckets = 17;

    // Binds a path (value undefined); false when it was bound already.
    bool Bind(std::u16string_view path);
    // Unbinds a path and uncounts its prefixes; false when it was not bound.
    bool Unbind(std::u16string_view path);
    void Clear();

    // The value cell of a bound path, or null.
    nerva::CScriptValue* Find(std::u16string_view path);
    // Whether the path is a prefix (ending before a dot) of a bound path.
    bool IsPrefix(std::u16string_view path) const;
    // Every bound path with its value cell, in no particular order.
    void ForEach(const std::function<void(const std::u16string& path, nerva::CScriptValue& value)>& fn);

    static uint32_t BucketOf(std::u16string_view path);

private:
    struct Binding {
        std::u16string path;
        nerva::CScriptValue value;
        std::unique_ptr<Binding> next;
    };
    struct Prefix {
        std::u16string path;
        uint32_t count = 0;
        std::unique_ptr<Prefix> next;
    };
    void CountPrefixes(std::u16string_view path, int delta);

    std::unique_ptr<Binding> bindings_[kBuckets];
    std::unique_ptr<Prefix> prefixes_[kBuckets];
};

// A movie variable's text as a script value: "true", "false", "undefined", a whole integer,
// a whole number, else the text itself.
nerva::CScriptValue ValueFromMovieText(nerva::CScriptEngine& engine, std::u16string_view text);

}  // namespace vantor
