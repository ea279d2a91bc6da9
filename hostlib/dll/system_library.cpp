/*
 * Implements the library and memory functions with POSIX dlopen/dlsym/dladdr and Linux
 * process_vm_readv, so reading an unmapped address fails instead of faulting.
 */
#include "hostlib/dll/system_library.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cctype>

#include "port/code_page.h"

namespace vantor::hostlib {

LibraryHandle OpenLibrary(const std::u16string& name, std::string* error) {
    // RTLD_NOW resolves every symbol at load, and RTLD_LOCAL keeps the library's symbols out of
    // the global namespace.
    void* library = dlopen(WideToAnsi(name).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) *error = dlerror();
    return library;
}

void CloseLibrary(LibraryHandle library) { dlclose(library); }

void* LibrarySymbol(LibraryHandle library, const std::string& name) { return dlsym(library, name.c_str()); }

std::u16string LibraryKey(LibraryHandle, void* symbol) {
    Dl_info info{};
    // The handle is ignored: the path comes from dladdr on the symbol, and it is empty when none
    // is found.
    if (!dladdr(symbol, &info) || !info.dli_fname) return u"";
    std::u16string key;
    for (const char* c = info.dli_fname; *c; ++c) key.push_back(char16_t(std::tolower(static_cast<unsigned char>(*c))));
    return key;
}

bool ReadOwnMemory(uintptr_t address, void* out, size_t count) {
    iovec local{out, count};
    iovec remote{reinterpret_cast<void*>(address), count};
    // A partial read counts as failure.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(count);
}

}  // namespace vantor::hostlib
