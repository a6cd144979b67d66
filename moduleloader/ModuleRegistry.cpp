#include "moduleloader/ModuleRegistry.h"

#include "moduleloader/LastError.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

namespace {

struct Module {
    std::string name;
    std::vector<ModuleRegistry::Symbol> symbols;
    int references = 0;
};

std::mutex registryMutex;
// A list, so handles (element addresses) stay valid while other modules come and go.
std::list<Module> &modules()
{
    static std::list<Module> all;
    return all;
}

bool sameName(const std::string &a, const char *b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::list<Module>::iterator findByName(const char *name)
{
    return std::find_if(modules().begin(), modules().end(), [name](const Module &m) { return sameName(m.name, name); });
}

Module *findByHandle(void *handle)
{
    for (Module &m : modules())
        if (&m == handle)
            return &m;
    return nullptr;
}

}  // namespace

namespace ModuleRegistry {

bool registerModule(const std::string &name, const std::vector<Symbol> &symbols)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = findByName(name.c_str());
    if (it != modules().end()) {
        if (it->references > 0)
            return false;
        it->symbols = symbols;
        return true;
    }
    modules().push_back(Module{name, symbols, 0});
    return true;
}

bool unregisterModule(const std::string &name)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = findByName(name.c_str());
    if (it == modules().end() || it->references > 0)
        return false;
    modules().erase(it);
    return true;
}

void *loadLibrary(const char *name)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = name ? findByName(name) : modules().end();
    if (it == modules().end()) {
        LastError::set(LastError::ModuleNotFound);
        return nullptr;
    }
    ++it->references;
    return &*it;
}

void *getProcAddress(void *library, const char *nameOrOrdinal)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    Module *module = findByHandle(library);
    if (!module || module->references == 0) {
        LastError::set(LastError::InvalidParameter);
        return nullptr;
    }
    const uintptr_t value = reinterpret_cast<uintptr_t>(nameOrOrdinal);
    for (const Symbol &symbol : module->symbols) {
        const bool match = value < 0x10000 ? symbol.ordinal != 0 && symbol.ordinal == value
                                           : !symbol.name.empty() && symbol.name == nameOrOrdinal;
        if (match)
            return symbol.address;
    }
    LastError::set(LastError::ProcedureNotFound);
    return nullptr;
}

bool freeLibrary(void *library)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    Module *module = findByHandle(library);
    if (!module || module->references == 0) {
        LastError::set(LastError::InvalidParameter);
        return false;
    }
    --module->references;
    return true;
}

int referenceCount(const std::string &name)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = findByName(name.c_str());
    return it == modules().end() ? 0 : it->references;
}

}  // namespace ModuleRegistry
