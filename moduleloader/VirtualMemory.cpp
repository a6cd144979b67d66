/*
 * Backs page-granular reserve, commit and protect calls with anonymous private mmap ranges, and
 * keeps a mutex-guarded map from each range's first byte to its page-rounded length. reserve()
 * records a range and release() removes it. commit, decommit and protect first resolve their span
 * through spanInsideReservation, so they act only on pages inside one recorded range. Protection
 * values are turned into mprotect flags, and system failures reach LastError through errno.
 * accessAt reads the process's memory map to report what the system actually grants at an address.
 */
#include "moduleloader/VirtualMemory.h"

#include "moduleloader/LastError.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Guards the reservations map; every function that reads or changes the map takes this lock, and
// none holds it across an mmap, mprotect or munmap call.
std::mutex registryMutex;
// A function-local static, so the map is built on first use whatever order static objects in other
// files are initialised in.
std::map<uintptr_t, size_t> &reservations()
{
    static std::map<uintptr_t, size_t> ranges;  // first byte -> length (whole pages)
    return ranges;
}

size_t roundUpToPages(size_t size)
{
    const size_t page = VirtualMemory::pageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192 and 4096 stays 4096.
    return (size + page - 1) / page * page;
}

// Page-aligned span covering [address, address + size), or false when that span is not
// inside one reservation of ours.
bool spanInsideReservation(void *address, size_t size, uintptr_t *first, size_t *length)
{
    const uintptr_t page = VirtualMemory::pageSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    // Refuses an empty span, and one whose end would wrap past the top of the address space.
    if (size == 0 || start + size < start)
        return false;
    // Widens the span to page bounds: with 4096-byte pages, address 0x1234 and size 0x10 give the
    // span 0x1000 to 0x2000.
    const uintptr_t alignedStart = start / page * page;
    const uintptr_t end = (start + size + page - 1) / page * page;
    std::lock_guard<std::mutex> lock(registryMutex);
    // upper_bound gives the first range starting after alignedStart, so the range before it is the
    // nearest one starting at or before it, and it is the only one checked.
    auto it = reservations().upper_bound(alignedStart);
    if (it == reservations().begin())
        return false;
    --it;
    // The whole widened span must end inside that one range; a span that runs on into a
    // neighbouring range fails even when that range is also ours.
    if (alignedStart < it->first || end > it->first + it->second)
        return false;
    *first = alignedStart;
    *length = end - alignedStart;
    return true;
}

int systemProtection(uint32_t protection)
{
    // Only the low byte is compared, so the NoCache bit (0x200) is ignored; a mix of two base
    // values matches no case and is refused.
    switch (protection & 0xFF) {
    case VirtualMemory::NoAccess:
        return PROT_NONE;
    case VirtualMemory::ReadOnly:
        return PROT_READ;
    // Private mappings already copy on write, so write-copy is plain read-write here.
    case VirtualMemory::ReadWrite:
    case VirtualMemory::WriteCopy:
        return PROT_READ | PROT_WRITE;
    case VirtualMemory::Execute:
        return PROT_EXEC;
    case VirtualMemory::ExecuteRead:
        return PROT_READ | PROT_EXEC;
    case VirtualMemory::ExecuteReadWrite:
    case VirtualMemory::ExecuteWriteCopy:
        return PROT_READ | PROT_WRITE | PROT_EXEC;
    // -1 makes protect() fail with InvalidParameter before any address is checked.
    default:
        return -1;
    }
}

}  // namespace

namespace VirtualMemory {

uint32_t pageSize()
{
    // Read from the system once; later calls reuse the cached value.
    static const uint32_t size = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void *reserve(void *address, size_t size)
{
    if (size == 0) {
        LastError::set(LastError::InvalidParameter);
        return nullptr;
    }
    // The whole range is mapped read-write at once, so reserved memory is already committed and
    // zero-filled.
    const size_t length = roundUpToPages(size);
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (address) {
        // A requested address must be page-aligned; a misaligned one is refused here with
        // InvalidAddress.
        if (reinterpret_cast<uintptr_t>(address) % pageSize() != 0) {
            LastError::set(LastError::InvalidAddress);
            return nullptr;
        }
        // Never MAP_FIXED: it would silently replace whatever lives there (the heap,
        // a sanitizer's shadow memory).
        flags |= MAP_FIXED_NOREPLACE;
    }
    void *mapped = mmap(address, length, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) {
        LastError::setFromErrno(errno);
        return nullptr;
    }
    if (address && mapped != address) {  // kernels before 4.17 treat the flag as a hint
        // Unmaps what the kernel placed elsewhere, so no unrecorded mapping is left behind.
        munmap(mapped, length);
        LastError::set(LastError::InvalidAddress);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(registryMutex);
    // Recorded only after the mapping landed where it was asked, so the map holds only live ranges
    // made here.
    reservations()[reinterpret_cast<uintptr_t>(mapped)] = length;
    return mapped;
}

bool commit(void *address, size_t size)
{
    uintptr_t first;
    size_t length;
    if (!spanInsideReservation(address, size, &first, &length)) {
        LastError::set(LastError::InvalidAddress);
        return false;
    }
    // Applies to whole pages, so other bytes sharing those pages also become read-write.
    if (mprotect(reinterpret_cast<void *>(first), length, PROT_READ | PROT_WRITE) != 0) {
        LastError::setFromErrno(errno);
        return false;
    }
    return true;
}

bool decommit(void *address, size_t size)
{
    uintptr_t first;
    size_t length;
    if (!spanInsideReservation(address, size, &first, &length)) {
        LastError::set(LastError::InvalidAddress);
        return false;
    }
    void *start = reinterpret_cast<void *>(first);
    // MADV_DONTNEED drops the contents (a private anonymous page reads back as zeros), then
    // PROT_NONE makes any access fault until commit(); if madvise fails, mprotect is not tried.
    if (madvise(start, length, MADV_DONTNEED) != 0 || mprotect(start, length, PROT_NONE) != 0) {
        LastError::setFromErrno(errno);
        return false;
    }
    return true;
}

bool release(void *address)
{
    size_t length = 0;
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        // Only a range's exact first byte is found; an address inside a range fails with
        // InvalidAddress.
        auto it = reservations().find(reinterpret_cast<uintptr_t>(address));
        if (it == reservations().end()) {
            LastError::set(LastError::InvalidAddress);
            return false;
        }
        length = it->second;
        // Erased before munmap runs, so the range is no longer known here even if munmap fails.
        reservations().erase(it);
    }
    if (munmap(address, length) != 0) {
        LastError::setFromErrno(errno);
        return false;
    }
    return true;
}

bool protect(void *address, size_t size, uint32_t protection)
{
    const int prot = systemProtection(protection);
    if (prot < 0) {
        LastError::set(LastError::InvalidParameter);
        return false;
    }
    uintptr_t first;
    size_t length;
    if (!spanInsideReservation(address, size, &first, &length)) {
        LastError::set(LastError::InvalidAddress);
        return false;
    }
    if (mprotect(reinterpret_cast<void *>(first), length, prot) != 0) {
        LastError::setFromErrno(errno);
        return false;
    }
    return true;
}

int accessAt(const void *address)
{
    const uintptr_t target = reinterpret_cast<uintptr_t>(address);
    // Reads the system's own view rather than the reservations map, so it also reports memory this
    // layer never mapped.
    FILE *maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return -1;
    int access = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, maps)) {
        uintptr_t start = 0, end = 0;
        char perms[5] = {};
        // Each line starts with hexadecimal start-end addresses and a four-character permission
        // field such as "r-xp"; lines that do not parse are skipped.
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) != 3)
            continue;
        // end is exclusive, so an address equal to end belongs to the next mapping.
        if (target < start || target >= end)
            continue;
        access = (perms[0] == 'r' ? AccessRead : 0) | (perms[1] == 'w' ? AccessWrite : 0) |
                 (perms[2] == 'x' ? AccessExecute : 0);
        break;
    }
    std::fclose(maps);
    return access;
}

size_t reservationCount()
{
    std::lock_guard<std::mutex> lock(registryMutex);
    // Counts ranges that reserve() made and release() has not yet removed.
    return reservations().size();
}

}  // namespace VirtualMemory
