/*
 * Keeps the bound movie-variable paths and their script values in case-insensitive hash tables.
 * Each bound path adds one to the count of every dotted prefix it has, and unbinding takes that
 * count away again, so IsPrefix can tell whether a path is a parent of some binding.
 * ValueFromMovieText turns a movie variable's text into a script value by trying booleans,
 * undefined, an integer and then a floating-point number before falling back to a string.
 */
#include "player/movie_bindings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cwctype>

#include "runtime/object.h"

namespace vantor {

namespace {

char16_t Lower(char16_t c) { return char16_t(std::towlower(wint_t(c))); }

bool SamePath(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

}  // namespace

uint32_t CMovieBindings::BucketOf(std::u16string_view path) {
    uint32_t h = 0;
    // Each character is lowered before mixing, so paths that differ only in case land in the same
    // bucket and SamePath can match them.
    for (char16_t c : path) h = (h >> 7) ^ (h >> 16) ^ uint32_t(Lower(c)) ^ (h << 5);
    return h % kBuckets;
}

nerva::CScriptValue* CMovieBindings::Find(std::u16string_view path) {
    for (Binding* b = bindings_[BucketOf(path)].get(); b; b = b->next.get())
        if (SamePath(b->path, path)) return &b->value;
    return nullptr;
}

bool CMovieBindings::Bind(std::u16string_view path) {
    // A duplicate path, in any case, is refused, which keeps each prefix counted once per binding.
    if (Find(path)) return false;
    uint32_t bucket = BucketOf(path);
    auto b = std::make_unique<Binding>();
    b->path.assign(path);
    b->value = nerva::MakeUndefined();
    b->next = std::move(bindings_[bucket]);
    bindings_[bucket] = std::move(b);
    CountPrefixes(path, +1);
    return true;
}

bool CMovieBindings::Unbind(std::u16string_view path) {
    std::unique_ptr<Binding>* link = &bindings_[BucketOf(path)];
    while (*link && !SamePath((*link)->path, path)) link = &(*link)->next;
    if (!*link) return false;
    // The stored path is copied before its node is freed by the unlink, because the prefixes still
    // have to be uncounted.
    std::u16string stored = (*link)->path;
    *link = std::move((*link)->next);
    CountPrefixes(stored, -1);
    return true;
}

void CMovieBindings::Clear() {
    for (auto& b : bindings_) b.reset();
    for (auto& p : prefixes_) p.reset();
}

bool CMovieBindings::IsPrefix(std::u16string_view path) const {
    for (const Prefix* p = prefixes_[BucketOf(path)].get(); p; p = p->next.get())
        if (SamePath(p->path, path)) return true;
    return false;
}

void CMovieBindings::CountPrefixes(std::u16string_view path, int delta) {
    // Only the parts ending before a dot are counted; for example, "a.b.c" counts "a" and "a.b",
    // and the full path itself is not counted.
    for (size_t dot = path.find(u'.'); dot != std::u16string_view::npos; dot = path.find(u'.', dot + 1)) {
        std::u16string_view prefix = path.substr(0, dot);
        std::unique_ptr<Prefix>* link = &prefixes_[BucketOf(prefix)];
        while (*link && !SamePath((*link)->path, prefix)) link = &(*link)->next;
        if (delta > 0) {
            if (*link) {
                ++(*link)->count;
            } else {
                uint32_t bucket = BucketOf(prefix);
                auto p = std::make_unique<Prefix>();
                p->path.assign(prefix);
                p->count = 1;
                p->next = std::move(prefixes_[bucket]);
                prefixes_[bucket] = std::move(p);
            }
        } else if (*link && --(*link)->count == 0) {
            *link = std::move((*link)->next);
        }
    }
}

void CMovieBindings::ForEach(const std::function<void(const std::u16string&, nerva::CScriptValue&)>& fn) {
    for (auto& head : bindings_)
        for (Binding* b = head.get(); b; b = b->next.get()) fn(b->path, b->value);
}

nerva::CScriptValue ValueFromMovieText(nerva::CScriptEngine& engine, std::u16string_view text) {
    if (text == u"true") return nerva::MakeBool(true);
    if (text == u"false") return nerva::MakeBool(false);
    if (text == u"undefined") return nerva::MakeUndefined();
    // A whole integer first, then a whole number; anything else stays text.
    std::string ascii;
    // Any character outside ASCII makes the text a string, and empty text is never treated as a
    // number.
    bool plain = !text.empty();
    for (char16_t c : text) {
        if (c >= 0x80) {
            plain = false;
            break;
        }
        ascii.push_back(char(c));
    }
    if (plain) {
        const char* begin = ascii.c_str();
        char* end = nullptr;
        errno = 0;
        long long i = std::strtoll(begin, &end, 10);
        // The whole text must be consumed without overflow. A leading space is rejected here
        // because strtoll would skip it; for example, " 5" stays text.
        if (end && *end == '\0' && errno == 0 && !std::isspace(static_cast<unsigned char>(ascii[0])))
            return nerva::MakeInt(i);
        // Text that is not an integer, such as "2.5", or an integer that overflows the range, gets
        // a second try as a double under the same whole-text rule.
        double d = std::strtod(begin, &end);
        if (end && *end == '\0' && !std::isspace(static_cast<unsigned char>(ascii[0]))) return nerva::MakeFloat(d);
    }
    return nerva::MakeString(engine, text);
}

}  // namespace vantor
