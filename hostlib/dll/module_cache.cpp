/*
 * Loads a library and resolves an export, sharing one LoadedModule per library key among all
 * exports taken from it. The cache holds weak pointers, so it never keeps a library loaded: when
 * the last holder lets go, the destructor removes the entry and closes the library.
 */
#include "hostlib/dll/module_cache.h"

#include <map>

namespace vantor::hostlib {

namespace {

std::map<std::u16string, std::weak_ptr<LoadedModule>>& Cache() {
    static std::map<std::u16string, std::weak_ptr<LoadedModule>> cache;
    return cache;
}

}  // namespace

LoadedModule::~LoadedModule() {
    Cache().erase(key_);
    CloseLibrary(handle_);
}

ModuleExport LoadExport(const std::u16string& library, const std::string& symbol, std::string* error) {
    LibraryHandle handle = OpenLibrary(library, error);
    if (!handle) return {};
    void* address = LibrarySymbol(handle, symbol);
    if (!address) {
        if (error) *error = "no export " + symbol;
        CloseLibrary(handle);
        return {};
    }
    std::u16string key = LibraryKey(handle, address);
    auto& cache = Cache();
    if (auto found = cache.find(key); found != cache.end()) {
        if (std::shared_ptr<LoadedModule> module = found->second.lock()) {
            CloseLibrary(handle);  // the system counted this load; the cached one stays
            return {module, address};
        }
    }
    auto module = std::make_shared<LoadedModule>(handle, key);
    // This also replaces an expired entry.
    cache[key] = module;
    return {module, address};
}

size_t LoadedModuleCount() { return Cache().size(); }

}  // namespace vantor::hostlib
