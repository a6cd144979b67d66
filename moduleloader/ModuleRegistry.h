#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Stands in for the system library loader when a hand-mapped image imports from other
// modules. Only modules registered here can be imported: a library name read out of an
// image is never handed to the dynamic linker, so an image cannot make the process load
// arbitrary shared objects. Names match without regard to ASCII case, as image import
// names do. Failures return null/false and set LastError.
namespace ModuleRegistry {

struct Symbol {
    std::string name;      // empty: reachable by ordinal only
    uint16_t ordinal = 0;  // 0: reachable by name only
    void *address = nullptr;
};

// Adds or replaces a module. Replacing one that is still loaded is refused (false).
bool registerModule(const std::string &name, const std::vector<Symbol> &symbols);
// Removes a module that nobody holds; false when it is unknown or still loaded.
bool unregisterModule(const std::string &name);

// Returns a handle to the module and counts one more reference, or null with
// ModuleNotFound.
void *loadLibrary(const char *name);
// nameOrOrdinal is a zero-terminated name, or an ordinal when the whole pointer value is
// below 0x10000. Null with ProcedureNotFound when the module has no such symbol.
void *getProcAddress(void *library, const char *nameOrOrdinal);
// Drops one reference; false for a handle that is not loaded.
bool freeLibrary(void *library);

// References held on the module, 0 when unknown or not loaded.
int referenceCount(const std::string &name);

}  // namespace ModuleRegistry
