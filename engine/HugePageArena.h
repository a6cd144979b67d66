#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

// The memory the model runtime works in: its tensors, carved out of large regions that the
// system is asked to back with 2 MB pages (transparent huge pages), and kept for the next run
// when freed. A first run grows some 60 MB of tensors for a screenshot, more for a page; in
// pages of 4 KB that is some 15,000 page faults, which on a virtual machine cost 20-60 us each
// (half a second and more of a one-picture command), and in 2 MB pages thirty.
//
// Freed ranges are merged with their free neighbours and handed out again, smallest fitting
// first, lowest address first among equals, so that the memory in use stays packed and the
// rest of a region is never touched. A region from which nothing is allocated is handed back
// to the system by releaseUnused(). Where the system offers no huge pages the regions are
// ordinary memory, and nothing else changes.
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

    // New regions are at least regionSize bytes (a multiple of kHugePage); address space, not
    // memory, until used.
    explicit HugePageArena(size_t regionSize = size_t(64) << 20);
    ~HugePageArena();
    HugePageArena(const HugePageArena &) = delete;
    HugePageArena &operator=(const HugePageArena &) = delete;

    // kAlignment-aligned; null for 0 bytes or when the system has no memory to give.
    void *allocate(size_t size);
    void *reserve(size_t size);
    // Takes back what allocate() or reserve() gave; null is ignored.
    void free(void *p);
    // Hands back to the system the regions nothing is allocated from, and the whole huge pages
    // of the free ranges in the others.
    void releaseUnused();

    size_t mappedBytes() const;
    size_t inUseBytes() const;

private:
    struct Region {
        size_t size = 0;
        size_t inUse = 0;
    };
    // The region holding p, or regions_.end().
    std::map<char *, Region>::iterator regionOf(char *p);
    bool addRegion(size_t size);
    void *fromHeap(size_t size);
    void addFree(char *p, size_t size);
    void removeFree(std::map<char *, size_t>::iterator range);

    mutable std::mutex mutex_;
    const size_t regionSize_;
    std::map<char *, Region> regions_;            // by base address
    std::map<char *, size_t> freeByAddress_;       // free ranges, by start
    std::set<std::pair<size_t, char *>> freeBySize_;
    std::unordered_map<char *, size_t> allocated_; // from regions: start -> size
    std::unordered_map<char *, size_t> separate_;  // not from a region: start -> mapped size, 0 from the heap
    size_t mapped_ = 0;
    size_t inUse_ = 0;
};
