// The arena the model runtime's tensors come from: blocks that never overlap, freed ranges
// merged and handed out again from the lowest address, regions handed back once unused, the
// regions marked for huge pages, and all of it from several threads at once.
#include "engine/HugePageArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMB = size_t(1) << 20;

uintptr_t address(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

TEST(HugePageArena, BlocksAreAlignedApartAndHandedOutAgainLowestFirst)
{
    HugePageArena arena(8 * kMB);
    EXPECT_EQ(arena.allocate(0), nullptr);
    constexpr size_t small = HugePageArena::kSmallBlock;
    void *a = arena.allocate(small);
    void *b = arena.allocate(small + 1);
    void *c = arena.allocate(3 * kMB);
    ASSERT_TRUE(a && b && c);
    for (void *p : {a, b, c})
        EXPECT_EQ(address(p) % HugePageArena::kAlignment, 0u);
    // Packed one after the other, each rounded up to the alignment.
    EXPECT_EQ(address(b), address(a) + small);
    EXPECT_EQ(address(c), address(b) + small + 64);
    std::memset(c, 0x5a, 3 * kMB);
    EXPECT_EQ(arena.inUseBytes(), 2 * small + 64 + 3 * kMB);
    EXPECT_EQ(arena.mappedBytes(), 8 * kMB);

    // A runtime's shapes and scalars come from the heap, outside the region.
    void *tiny = arena.allocate(100);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(address(tiny) % HugePageArena::kAlignment, 0u);
    EXPECT_TRUE(address(tiny) < address(a) || address(tiny) >= address(a) + 8 * kMB);
    EXPECT_EQ(arena.inUseBytes(), 2 * small + 64 + 3 * kMB);
    arena.free(tiny);

    // a and b freed in either order make one range: a block of both fits where a was.
    arena.free(b);
    arena.free(a);
    void *ab = arena.allocate(2 * small + 64);
    EXPECT_EQ(ab, a);
    arena.free(ab);
    // The lowest free address goes first among ranges that fit.
    void *again = arena.allocate(small);
    EXPECT_EQ(again, a);
    arena.free(again);
    arena.free(c);
    arena.free(nullptr);
    EXPECT_EQ(arena.inUseBytes(), 0u);
    // All merged into the region again: the whole of it fits.
    void *whole = arena.allocate(8 * kMB);
    EXPECT_EQ(whole, a);
    EXPECT_EQ(arena.mappedBytes(), 8 * kMB);
    arena.free(whole);
}

TEST(HugePageArena, RegionsGrowAsNeededAndGoBackOnceUnused)
{
    HugePageArena arena(4 * kMB);
    void *small = arena.allocate(kMB);
    // Larger than a region: a region of its own, rounded to the huge page.
    void *large = arena.allocate(9 * kMB + 1);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB + 10 * kMB);
    std::memset(large, 1, 9 * kMB + 1);

    // The region still lent out stays; the other goes.
    arena.free(large);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB);
    arena.free(small);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 0u);
    // And it serves again afterwards.
    void *p = arena.allocate(kMB);
    ASSERT_NE(p, nullptr);
    std::memset(p, 2, kMB);
    arena.free(p);
}

TEST(HugePageArena, LongLivedBlocksStayOutOfTheRegions)
{
    HugePageArena arena(4 * kMB);
    // A few bytes come from the heap; a huge page or more is mapped on its own.
    void *tiny = arena.reserve(4);
    void *big = arena.reserve(3 * kMB);
    ASSERT_TRUE(tiny && big);
    EXPECT_EQ(address(tiny) % HugePageArena::kAlignment, 0u);
    EXPECT_EQ(address(big) % HugePageArena::kHugePage, 0u);
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB);
    EXPECT_EQ(arena.inUseBytes(), 0u);
    std::memset(big, 3, 3 * kMB);
    // A region of passing blocks goes back although the long-lived ones stay.
    arena.free(arena.allocate(kMB));
    EXPECT_EQ(arena.mappedBytes(), 8 * kMB);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB);
    arena.free(big);
    arena.free(tiny);
    EXPECT_EQ(arena.mappedBytes(), 0u);
}

TEST(HugePageArena, AReleaseHandsBackTheFreePagesOfARegionStillLentOut)
{
    HugePageArena arena(16 * kMB);
    auto *kept = static_cast<unsigned char *>(arena.allocate(kMB));
    auto *passing = static_cast<unsigned char *>(arena.allocate(12 * kMB));
    ASSERT_TRUE(kept && passing);
    std::memset(kept, 7, kMB);
    std::memset(passing, 9, 12 * kMB);
    arena.free(passing);
    // 15 MB free behind the kept block: the seven whole huge pages in it go, the region stays.
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 16 * kMB);
    EXPECT_EQ(std::count(kept, kept + kMB, 7), static_cast<std::ptrdiff_t>(kMB));
    // Placed there again, a block starts on fresh pages.
    auto *fresh = static_cast<unsigned char *>(arena.allocate(12 * kMB));
    ASSERT_EQ(fresh, passing);
    EXPECT_EQ(fresh[2 * kMB], 0);
    EXPECT_EQ(fresh[12 * kMB - 1], 0);
    arena.free(fresh);
    arena.free(kept);
}

// The VmFlags of the mapping that holds p, from /proc/self/smaps.
std::string mappingFlags(const void *p)
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        // A mapping's first line starts with its address range; no other line does.
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
            inside = address(p) >= start && address(p) < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line + " ";
    }
    return {};
}

TEST(HugePageArena, RegionsAreMarkedForHugePages)
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(setting, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "this system offers no transparent huge pages";
    HugePageArena arena(4 * kMB);
    void *p = arena.allocate(kMB);
    void *own = arena.reserve(2 * kMB);
    ASSERT_TRUE(p && own);
    // "hg": the system was asked for huge pages there (whether it has one free at the moment
    // of the first touch is its own affair).
    EXPECT_NE(mappingFlags(p).find(" hg "), std::string::npos) << mappingFlags(p);
    EXPECT_NE(mappingFlags(own).find(" hg "), std::string::npos) << mappingFlags(own);
    arena.free(p);
    arena.free(own);
}

TEST(HugePageArena, ThreadsShareItWithoutTheirBlocksMeeting)
{
    HugePageArena arena(4 * kMB);
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::uniform_int_distribution<size_t> size(1, 512 * 1024);
            std::vector<std::pair<unsigned char *, size_t>> held;
            for (int round = 0; round < 400; ++round) {
                if (held.size() < 8 && (random() & 1)) {
                    const size_t n = size(random);
                    auto *p = static_cast<unsigned char *>(arena.allocate(n));
                    if (!p) {
                        ++failures[t];
                        continue;
                    }
                    std::memset(p, t + 1, n);
                    held.push_back({p, n});
                } else if (!held.empty()) {
                    const auto block = held.back();
                    held.pop_back();
                    // Another thread writing into this block would show here.
                    if (std::count(block.first, block.first + block.second, static_cast<unsigned char>(t + 1)) !=
                        static_cast<std::ptrdiff_t>(block.second))
                        ++failures[t];
                    arena.free(block.first);
                }
            }
            for (const auto &block : held)
                arena.free(block.first);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(arena.inUseBytes(), 0u);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 0u);
}

} // namespace
