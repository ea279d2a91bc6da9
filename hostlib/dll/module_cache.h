// Libraries loaded for registered functions: one load per library however many functions
// come from it (libraries are told apart by the path they were loaded from), unloaded when
// the last function that holds it is released.
#pragma once

#include <memory>
#include <string>

#include "hostlib/dll/system_library.h"

namespace vantor::hostlib {

class LoadedModule {
public:
    LoadedModule(LibraryHandle handle, std::u16string key) : handle_(handle), key_(std::move(key)) {}
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    LibraryHandle Handle() const { return handle_; }
    const std::u16string& Key() const { return key_; }

private:
    LibraryHandle handle_;
    std::u16string key_;
};

struct ModuleExport {
    std::shared_ptr<LoadedModule> module;
    void* address = nullptr;
};

// The library and the export; null module when either is missing (*error says why).
ModuleExport LoadExport(const std::u16string& library, const std::string& symbol, std::string* error);

// How many libraries the cache holds loaded (for tests).
size_t LoadedModuleCount();

}  // namespace vantor::hostlib
