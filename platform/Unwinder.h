#pragma once

// The C library finds the stack unwinder (libgcc_s) the first time an exception or a thread's
// cancellation passes through one of its own functions, by loading it then. Under a limit on the
// address space that moment may come when nothing more can be loaded, and the C library then
// ends the process on the spot ("libgcc_s.so.1 must be installed for unwinding to work")
// instead of letting the exception (a std::bad_alloc) reach its handler. Called once at start,
// while there is room, this has it found and kept.
void loadUnwinderEarly();
