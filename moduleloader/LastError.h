#pragma once
#include <cstdint>

// A per-thread "last error" in the Win32 sense, for code that reports failure by a null
// result plus an error number (the in-memory module loader and the layers under it).
// The numbers are the Win32 error codes, so messages and tests read the same everywhere.
namespace LastError {

constexpr uint32_t Success = 0;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t InvalidData = 13;
constexpr uint32_t OutOfMemory = 14;
constexpr uint32_t GenericFailure = 31;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t ModuleNotFound = 126;
constexpr uint32_t ProcedureNotFound = 127;
constexpr uint32_t BadExeFormat = 193;
constexpr uint32_t InvalidAddress = 487;
constexpr uint32_t DllInitFailed = 1114;

void set(uint32_t code);
uint32_t get();

// Sets the code that best describes a failed system call with this errno value.
void setFromErrno(int errnoValue);

}  // namespace LastError
