#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <unordered_map>

// The memory the model runtime works in: its tensors, carved out of address space that the
// system is asked to back with 2 MB pages (transparent huge pages), and kept for the next run
// when freed. A first run grows some 60 MB of tensors for a screenshot, more for a page; in
// pages of 4 KB that is some 15,000 page faults, which on a virtual machine cost 20-60 us each
// (half a second and more of a one-picture command), and in 2 MB pages thirty.
//
// A region is a large range of address space reserved at once and committed from its start,
// in whole huge pages, only as far as blocks reach. A block goes to the lowest free address
// that holds it (first fit); when none does, the region's end grows, taking in the free range
// that ends there. So what the runs touch stays packed at the bottom, about as large as the
// most they hold at once: an A4 page's tensors peak at some 108 MB in use. Placed smallest fit
// over regions of 64 MB mapped one by one, the same blocks touched 186 MB: the free ranges
// left in one region were each too small for the next large tensor, which opened a region of
// its own, and the runtime's next blocks spread over all of them.
//
// Freed ranges are merged with their free neighbours. releaseUnused() gives a region from
// which nothing is allocated back to the system, and the memory of the others above their
// last block and in the whole huge pages of their free ranges. Where the system offers no huge
// pages the memory is ordinary, and nothing else changes.
//
// Blocks for what lives as long as a session (reserve(): prepacked weights, constants) are kept
// apart from the regions, so that they never keep a region of passing tensors from being handed
// back: those of a huge page or more mapped on their own, the others from the heap.
//
// Thread-safe: the runtime allocates from every thread that runs a model.
class HugePageArena {
public:
    static constexpr size_t kAlignment = 64;
    static constexpr size_t kHugePage = size_t(2) << 20;
    // Smaller blocks come from the heap: they are the runtime's shapes and scalars, and some of
    // them live as long as a session, which would keep a region from ever going back.
    static constexpr size_t kSmallBlock = size_t(64) << 10;

    // The address space a region reserves: some nine times the most an A4 page's tensors hold
    // at once, and a small share of the address space a process given a limit on it (ulimit -v,
    // a container, a service's LimitAS) is usually left, so that what the rest of the program
    // maps still fits beside it.
    static constexpr size_t kRegionSpan = size_t(1) << 30;

    // Each region reserves regionSpan bytes of address space (a multiple of kHugePage), or what
    // a larger block needs; where the system refuses that much (a limit on the address space),
    // only what the block needs. Address space only: memory is what is committed.
    explicit HugePageArena(size_t regionSpan = kRegionSpan);
    ~HugePageArena();
    HugePageArena(const HugePageArena &) = delete;
    HugePageArena &operator=(const HugePageArena &) = delete;

    // kAlignment-aligned; null for 0 bytes or when the system has no memory to give.
    void *allocate(size_t size);
    void *reserve(size_t size);
    // Takes back what allocate() or reserve() gave; null is ignored.
    void free(void *p);
    // Hands back to the system what no block is allocated from: the regions without blocks,
    // the committed memory of the others above their last block, and the whole huge pages of
    // their free ranges.
    void releaseUnused();

    // Committed in the regions, and mapped for blocks of their own.
    size_t mappedBytes() const;
    size_t inUseBytes() const;

private:
    struct Region {
        size_t reserved = 0;   // address space, from the region's base
        size_t committed = 0;  // readable and writable, from the base
        size_t inUse = 0;
    };
    using FreeRanges = std::map<char *, size_t>;
    // The region holding p, or regions_.end().
    std::map<char *, Region>::iterator regionOf(char *p);
    // The free range at the committed end of the region, or free_.end().
    FreeRanges::iterator freeTail(char *base, const Region &region);
    // A free range of at least n bytes made by committing more of a region, or of a new one;
    // free_.end() when the system gives no more.
    FreeRanges::iterator grow(size_t n);
    void *take(FreeRanges::iterator range, size_t n);
    void *fromHeap(size_t size);

    mutable std::mutex mutex_;
    const size_t regionSpan_;
    std::map<char *, Region> regions_;              // by base address
    FreeRanges free_;                               // free committed ranges: start -> size
    std::unordered_map<char *, size_t> allocated_;  // from regions: start -> size
    std::unordered_map<char *, size_t> separate_;   // not from a region: start -> mapped size, 0 from the heap
    size_t mapped_ = 0;
    size_t inUse_ = 0;
};
