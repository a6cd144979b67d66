#pragma once
#include <cstddef>
#include <cstdint>

// Page-granular memory for images mapped by hand (the in-memory module loader).
// The calls mirror the reserve/commit/protect model of the image format's home system, so
// the loader keeps that model; here they sit on anonymous private mappings. Every call
// works only inside ranges that this layer reserved itself, so a bad address coming out
// of a damaged image can never change the protection of other memory of the process.
// Failures return false/null and set LastError.
namespace VirtualMemory {

// Protection values as the image format's loader expects them (one base value, optionally
// or-ed with NoCache, which has no meaning here).
enum Protection : uint32_t {
    NoAccess = 0x01,
    ReadOnly = 0x02,
    ReadWrite = 0x04,
    WriteCopy = 0x08,
    Execute = 0x10,
    ExecuteRead = 0x20,
    ExecuteReadWrite = 0x40,
    ExecuteWriteCopy = 0x80,
    NoCache = 0x200,
};

uint32_t pageSize();

// Reserves and commits size bytes, read-write and zero-filled. With a non-null address
// only exactly that address will do (never displacing an existing mapping); with null,
// any address. Returns the first byte or null.
void *reserve(void *address, size_t size);

// (Re)commits pages of a reserved range read-write; the content of pages that were
// decommitted comes back zero-filled.
bool commit(void *address, size_t size);

// Gives the pages back to the system and makes them inaccessible; the range stays reserved.
bool decommit(void *address, size_t size);

// Releases a whole range made by reserve(); address must be its first byte.
bool release(void *address);

// Changes the protection of the pages covering [address, address + size).
bool protect(void *address, size_t size, uint32_t protection);

// Access of the page holding address as the system reports it: a mix of AccessRead,
// AccessWrite, AccessExecute, or -1 when nothing is mapped there. For tests and diagnostics.
enum Access { AccessRead = 1, AccessWrite = 2, AccessExecute = 4 };
int accessAt(const void *address);

// Number of ranges currently reserved through this layer.
size_t reservationCount();

}  // namespace VirtualMemory
