#include "platform/Unwinder.h"

#include <execinfo.h>

void loadUnwinderEarly()
{
    // Walking the stack is the C library's way to the unwinder that loads and keeps it without
    // ending the process when it cannot (it then finds no frames).
    void *frame = nullptr;
    (void)backtrace(&frame, 1);
}
