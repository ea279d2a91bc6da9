// The system's dynamic libraries and the process's own memory, as native calls need them:
// Windows implements these over LoadLibrary and ReadProcessMemory (win/), other systems over
// dlopen and process_vm_readv, so the call machinery is tested natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor::hostlib {

using LibraryHandle = void*;

// Null when the library cannot be loaded; *error then holds the system's text.
LibraryHandle OpenLibrary(const std::u16string& name, std::string* error);
void CloseLibrary(LibraryHandle library);
// The exported symbol's address, or null.
void* LibrarySymbol(LibraryHandle library, const std::string& name);
// The path the library was loaded from, in lower case, which names it in the module cache;
// symbol is any address inside it.
std::u16string LibraryKey(LibraryHandle library, void* symbol);

// Copies count bytes from the address of this process; false (nothing promised about out)
// when any of them cannot be read. Never faults.
bool ReadOwnMemory(uintptr_t address, void* out, size_t count);

}  // namespace vantor::hostlib
