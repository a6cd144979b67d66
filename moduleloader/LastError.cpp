/*
 * Keeps one Win32-style error code per thread and maps errno values onto the nearest of those
 * codes.
 */
#include "moduleloader/LastError.h"

#include <cerrno>

namespace {
// One code per thread, starting at Success, so one thread's failure cannot overwrite another's.
thread_local uint32_t lastErrorCode = LastError::Success;
}

namespace LastError {

void set(uint32_t code)
{
    lastErrorCode = code;
}

uint32_t get()
{
    return lastErrorCode;
}

void setFromErrno(int errnoValue)
{
    // Any errno not listed here, ENOENT for instance, becomes GenericFailure.
    switch (errnoValue) {
    case ENOMEM:
        set(OutOfMemory);
        break;
    case EACCES:
    case EPERM:
        set(AccessDenied);
        break;
    case EINVAL:
        set(InvalidParameter);
        break;
    case EEXIST:
    case EFAULT:
        set(InvalidAddress);
        break;
    default:
        set(GenericFailure);
        break;
    }
}

}  // namespace LastError
