#include "HugePageArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace {

size_t roundUp(size_t n, size_t to)
{
    return (n + to - 1) / to * to;
}

// A mapping of size bytes (a multiple of the huge page) that starts on a huge page, with huge
// pages asked for; null when the system gives none. Without access it is address space only:
// neither memory nor the system's commit charge, until made writable.
char *mapHugePageAligned(size_t size, int protection)
{
    const size_t slack = HugePageArena::kHugePage;
    void *raw = ::mmap(nullptr, size + slack, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = roundUp(start, slack);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    const uintptr_t end = start + size + slack;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    // Refused where the system has no transparent huge pages: the memory is then ordinary. The
    // mark stays on the parts later made writable.
    ::madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<char *>(aligned);
}

bool commit(char *p, size_t size)
{
    return ::mprotect(p, size, PROT_READ | PROT_WRITE) == 0;
}

void decommit(char *p, size_t size)
{
    // The pages go first; without access the range no longer counts against the system's
    // commit limit either.
    ::madvise(p, size, MADV_DONTNEED);
    ::mprotect(p, size, PROT_NONE);
}

}  // namespace

HugePageArena::HugePageArena(size_t regionSpan) : regionSpan_(roundUp(regionSpan ? regionSpan : kHugePage, kHugePage))
{}

HugePageArena::~HugePageArena()
{
    for (const auto &region : regions_)
        ::munmap(region.first, region.second.reserved);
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
    return p < it->first + it->second.reserved ? it : regions_.end();
}

HugePageArena::FreeRanges::iterator HugePageArena::freeTail(char *base, const Region &region)
{
    char *const end = base + region.committed;
    auto it = free_.lower_bound(end);
    if (it == free_.begin())
        return free_.end();
    --it;
    return it->first >= base && it->first + it->second == end ? it : free_.end();
}

HugePageArena::FreeRanges::iterator HugePageArena::grow(size_t n)
{
    for (auto &entry : regions_) {
        char *const base = entry.first;
        Region &region = entry.second;
        const auto tail = freeTail(base, region);
        const size_t extra = roundUp(n - (tail == free_.end() ? 0 : tail->second), kHugePage);
        if (extra > region.reserved - region.committed)
            continue;
        char *const end = base + region.committed;
        if (!commit(end, extra))
            return free_.end();
        region.committed += extra;
        mapped_ += extra;
        if (tail != free_.end()) {
            tail->second += extra;
            return tail;
        }
        return free_.emplace(end, extra).first;
    }
    // No region has room to grow: a new one of the region's span, or, where the system refuses
    // that, of just what the block needs.
    const size_t bytes = roundUp(n, kHugePage);
    size_t span = regionSpan_ > bytes ? regionSpan_ : bytes;
    char *base = mapHugePageAligned(span, PROT_NONE);
    if (!base && span > bytes)
        base = mapHugePageAligned(span = bytes, PROT_NONE);
    if (!base)
        return free_.end();
    if (!commit(base, bytes)) {
        ::munmap(base, span);
        return free_.end();
    }
    Region &region = regions_[base];
    region.reserved = span;
    region.committed = bytes;
    mapped_ += bytes;
    return free_.emplace(base, bytes).first;
}

void *HugePageArena::take(FreeRanges::iterator range, size_t n)
{
    char *const p = range->first;
    const size_t available = range->second;
    free_.erase(range);
    if (available > n)
        free_.emplace(p + n, available - n);
    allocated_[p] = n;
    regionOf(p)->second.inUse += n;
    inUse_ += n;
    return p;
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
    // Beyond any address space: the roundings below would wrap.
    if (size > SIZE_MAX / 2)
        return nullptr;
    const size_t n = roundUp(size, kAlignment);
    std::lock_guard<std::mutex> lock(mutex_);
    // The free ranges are few (the tensors of the runs in flight), so a walk costs little.
    for (auto range = free_.begin(); range != free_.end(); ++range) {
        if (range->second >= n)
            return take(range, n);
    }
    const auto range = grow(n);
    return range == free_.end() ? nullptr : take(range, n);
}

void *HugePageArena::reserve(size_t size)
{
    if (size == 0)
        return nullptr;
    // Most are a few bytes (shapes, scalars): a huge page each would waste nearly all of it.
    if (size < kHugePage)
        return fromHeap(size);
    if (size > SIZE_MAX / 2)
        return nullptr;
    const size_t bytes = roundUp(size, kHugePage);
    char *p = mapHugePageAligned(bytes, PROT_READ | PROT_WRITE);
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
    char *const regionEnd = region->first + region->second.committed;

    // Merged with the free ranges on either side, within its region: two regions may happen to
    // lie next to each other, but each is unmapped on its own.
    auto next = free_.lower_bound(p);
    if (next != free_.end() && next->first == p + size && next->first < regionEnd) {
        size += next->second;
        next = free_.erase(next);
    }
    if (next != free_.begin()) {
        auto before = std::prev(next);
        if (before->first >= regionStart && before->first + before->second == p) {
            before->second += size;
            return;
        }
    }
    free_.emplace_hint(next, p, size);
}

void HugePageArena::releaseUnused()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = regions_.begin(); it != regions_.end();) {
        char *const base = it->first;
        Region &region = it->second;
        if (region.inUse == 0) {
            // Nothing allocated: the region is one free range.
            free_.erase(base);
            ::munmap(base, region.reserved);
            mapped_ -= region.committed;
            it = regions_.erase(it);
            continue;
        }
        // Above the last block, committed memory goes back to being address space.
        const auto tail = freeTail(base, region);
        if (tail != free_.end()) {
            const size_t keep = roundUp(static_cast<size_t>(tail->first - base), kHugePage);
            if (keep < region.committed) {
                decommit(base + keep, region.committed - keep);
                mapped_ -= region.committed - keep;
                region.committed = keep;
                if (tail->first == base + keep)
                    free_.erase(tail);
                else
                    tail->second = static_cast<size_t>(base + keep - tail->first);
            }
        }
        ++it;
    }
    // In the regions still lent out, the whole huge pages of the free ranges are handed back as
    // well: they stay committed, and a block placed there later starts on fresh pages.
    for (const auto &range : free_) {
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
