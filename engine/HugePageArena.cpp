#include "HugePageArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

// A mapping of size bytes (a multiple of the huge page) that starts on a huge page, with huge
// pages asked for; null when the system gives none.
char *mapHugePageAligned(size_t size)
{
    const size_t slack = HugePageArena::kHugePage;
    void *raw = ::mmap(nullptr, size + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = roundUp(start, slack);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + size + slack;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    // Refused where the system has no transparent huge pages: the memory is then ordinary.
    ::madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char *>(aligned);
}

} // namespace

HugePageArena::HugePageArena(size_t regionSize) : regionSize_(roundUp(regionSize ? regionSize : kHugePage, kHugePage))
{
}

HugePageArena::~HugePageArena()
{
    for (const auto &region : regions_)
        ::munmap(region.first, region.second.size);
    for (const auto &block : separate_) {
        if (block.second == 0)
            std::free(block.first);
        else
            ::munmap(block.first, block.second);
    }
}

std::map<char *, HugePageArena::Region>::iterator HugePageArena::regionOf(char *p)
{
    auto it = regions_.upper_bound(p);
    if (it == regions_.begin())
        return regions_.end();
    --it;
    return p < it->first + it->second.size ? it : regions_.end();
}

bool HugePageArena::addRegion(size_t size)
{
    const size_t bytes = roundUp(size > regionSize_ ? size : regionSize_, kHugePage);
    char *base = mapHugePageAligned(bytes);
    if (!base)
        return false;
    regions_[base].size = bytes;
    mapped_ += bytes;
    addFree(base, bytes);
    return true;
}

void HugePageArena::addFree(char *p, size_t size)
{
    freeByAddress_[p] = size;
    freeBySize_.insert({size, p});
}

void HugePageArena::removeFree(std::map<char *, size_t>::iterator range)
{
    freeBySize_.erase({range->second, range->first});
    freeByAddress_.erase(range);
}

void *HugePageArena::fromHeap(size_t size)
{
    void *p = nullptr;
    if (::posix_memalign(&p, kAlignment, roundUp(size, kAlignment)) != 0)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    separate_[static_cast<char *>(p)] = 0;
    return p;
}

void *HugePageArena::allocate(size_t size)
{
    if (size == 0)
        return nullptr;
    if (size < kSmallBlock)
        return fromHeap(size);
    const size_t n = roundUp(size, kAlignment);
    std::lock_guard<std::mutex> lock(mutex_);
    auto fit = freeBySize_.lower_bound({n, nullptr});
    if (fit == freeBySize_.end()) {
        if (!addRegion(n))
            return nullptr;
        fit = freeBySize_.lower_bound({n, nullptr});
    }
    const size_t available = fit->first;
    char *p = fit->second;
    removeFree(freeByAddress_.find(p));
    if (available > n)
        addFree(p + n, available - n);
    allocated_[p] = n;
    regionOf(p)->second.inUse += n;
    inUse_ += n;
    return p;
}

void *HugePageArena::reserve(size_t size)
{
    if (size == 0)
        return nullptr;
    // Most are a few bytes (shapes, scalars): a huge page each would waste nearly all of it.
    if (size < kHugePage)
        return fromHeap(size);
    const size_t bytes = roundUp(size, kHugePage);
    char *p = mapHugePageAligned(bytes);
    if (!p)
        return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    separate_[p] = bytes;
    mapped_ += bytes;
    return p;
}

void HugePageArena::free(void *ptr)
{
    if (!ptr)
        return;
    char *p = static_cast<char *>(ptr);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto block = allocated_.find(p);
    if (block == allocated_.end()) {
        const auto own = separate_.find(p);
        if (own == separate_.end())
            return;
        if (own->second == 0) {
            std::free(p);
        } else {
            ::munmap(own->first, own->second);
            mapped_ -= own->second;
        }
        separate_.erase(own);
        return;
    }
    size_t size = block->second;
    allocated_.erase(block);
    inUse_ -= size;
    const auto region = regionOf(p);
    region->second.inUse -= size;
    char *const regionStart = region->first;
    char *const regionEnd = region->first + region->second.size;

    // Merged with the free ranges on either side, within its region: two regions may happen to
    // lie next to each other, but each is unmapped on its own.
    auto next = freeByAddress_.lower_bound(p);
    if (next != freeByAddress_.end() && next->first == p + size && next->first < regionEnd) {
        size += next->second;
        removeFree(next);
    }
    auto before = freeByAddress_.lower_bound(p);
    if (before != freeByAddress_.begin()) {
        --before;
        if (before->first >= regionStart && before->first + before->second == p) {
            p = before->first;
            size += before->second;
            removeFree(before);
        }
    }
    addFree(p, size);
}

void HugePageArena::releaseUnused()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = regions_.begin(); it != regions_.end();) {
        if (it->second.inUse != 0) {
            ++it;
            continue;
        }
        // Nothing allocated: the region is one free range.
        removeFree(freeByAddress_.find(it->first));
        ::munmap(it->first, it->second.size);
        mapped_ -= it->second.size;
        it = regions_.erase(it);
    }
    // In a region still lent out, the whole huge pages of its free ranges are handed back as
    // well: they stay mapped, and a block placed there later starts on fresh pages.
    for (const auto &range : freeByAddress_) {
        const auto start = roundUp(reinterpret_cast<uintptr_t>(range.first), kHugePage);
        const auto end = (reinterpret_cast<uintptr_t>(range.first) + range.second) / kHugePage * kHugePage;
        if (end > start)
            ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
}

size_t HugePageArena::mappedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mapped_;
}

size_t HugePageArena::inUseBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inUse_;
}
