#pragma once
#include <cstdint>

// Calls into code of a hand-mapped Windows x86-64 image. That code follows the Windows
// x64 calling convention, not the System V one used here, so every call into it goes
// through a function pointer declared with that convention.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KARVO_WINAPI __attribute__((ms_abi))
#else
#error "Mapped Windows images can only be called on x86-64 with GCC or Clang"
#endif

namespace ForeignCall {

// DLL entry point: (module, reason, reserved) -> nonzero for success.
int dllEntry(void *entry, void *module, uint32_t reason, void *reserved);
// TLS callback: (module, reason, reserved).
void tlsCallback(void *callback, void *module, uint32_t reason, void *reserved);

}  // namespace ForeignCall
