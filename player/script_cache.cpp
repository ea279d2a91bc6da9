/*
 * Looks up compiled scripts by name in a chained hash table, loading and keeping each one on its
 * first miss.
 */
#include "player/script_cache.h"

#include "player/text_util.h"
#include "runtime/engine.h"

namespace vantor {

uint32_t CScriptCache::BucketOf(std::string_view name) { return nerva::NameHash(name) % kBuckets; }

CCachedScript* CScriptCache::Find(std::string_view name) {
    uint32_t bucket = BucketOf(name);
    for (CCachedScript* e = buckets_[bucket].get(); e; e = e->next.get())
        if (EqualsNoCase(e->name, name)) return e;
    // A hit returns the cached entry whatever the case of the name used to ask. Without a loader,
    // every miss returns null.
    std::optional<std::vector<uint8_t>> image = loader_ ? loader_(std::string(name)) : std::nullopt;
    if (!image) return nullptr;
    auto entry = std::make_unique<CCachedScript>();
    entry->name.assign(name);
    entry->image = std::move(*image);
    // The new entry goes at the head of its bucket and keeps the name exactly as it was first
    // asked for.
    entry->next = std::move(buckets_[bucket]);
    buckets_[bucket] = std::move(entry);
    ++size_;
    return buckets_[bucket].get();
}

}  // namespace vantor
