/*
 * Casts a raw address inside a mapped image to a function pointer with the Windows x64 convention,
 * and calls it with the module, reason and reserved arguments unchanged.
 */
#include "moduleloader/ForeignCall.h"

namespace {
using DllEntry = int(KARVO_WINAPI *)(void *, uint32_t, void *);
using TlsCallback = void(KARVO_WINAPI *)(void *, uint32_t, void *);
}  // namespace

namespace ForeignCall {

int dllEntry(void *entry, void *module, uint32_t reason, void *reserved)
{
    return reinterpret_cast<DllEntry>(entry)(module, reason, reserved);
}

void tlsCallback(void *callback, void *module, uint32_t reason, void *reserved)
{
    reinterpret_cast<TlsCallback>(callback)(module, reason, reserved);
}

}  // namespace ForeignCall
