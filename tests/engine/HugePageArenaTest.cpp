// The arena the model runtime's tensors come from: blocks that never overlap, freed ranges
// merged and handed out again from the lowest address, memory committed only as far as the
// blocks reach and handed back once unused, the regions marked for huge pages, and all of it
// from several threads at once.
#include "engine/HugePageArena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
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
    // Committed in whole huge pages as far as the blocks reach, not the whole region.
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB);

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
    // All merged into the region again: the whole of it fits, committed as it grows.
    void *whole = arena.allocate(8 * kMB);
    EXPECT_EQ(whole, a);
    EXPECT_EQ(arena.mappedBytes(), 8 * kMB);
    arena.free(whole);
}

TEST(HugePageArena, TheFirstFreeRangeThatFitsIsTakenAndTheEndGrowsIntoTheLastOne)
{
    HugePageArena arena(64 * kMB);
    char *low = static_cast<char *>(arena.allocate(4 * kMB));
    char *keep = static_cast<char *>(arena.allocate(2 * kMB));
    char *high = static_cast<char *>(arena.allocate(kMB));
    char *top = static_cast<char *>(arena.allocate(kMB));
    ASSERT_TRUE(low && keep && high && top);
    arena.free(low);
    arena.free(high);
    // Free: 4 MB at the bottom, 1 MB higher up. The lowest that holds the block, not the
    // tightest: the blocks in use stay packed at the bottom.
    void *p = arena.allocate(kMB);
    EXPECT_EQ(p, low);
    arena.free(p);
    // A block that no free range holds takes in the one at the end rather than going above it.
    arena.free(top);
    EXPECT_EQ(arena.mappedBytes(), 8 * kMB);
    void *grown = arena.allocate(5 * kMB);
    EXPECT_EQ(grown, high);
    EXPECT_EQ(arena.mappedBytes(), 12 * kMB);
    arena.free(grown);
    arena.free(keep);
}

TEST(HugePageArena, ADetectorsTensorsTakeLittleMoreThanTheMostHeldAtOnce)
{
    // The blocks a detector asks for at the start of a page, in MB (freed: 0): each layer's
    // output is made before its input goes, and they grow and shrink as the layers do. Placed
    // smallest fit over 64 MB regions, they took 128 MB for 92 MB held at once.
    const std::vector<std::pair<int, double>> steps = {
        {1, 10.25},  {2, 13.67}, {3, 13.67},  {2, 0},      {4, 13.67},  {5, 13.67}, {3, 0},      {4, 0},
        {6, 27.34},  {5, 0},     {7, 27.34},  {8, 27.34},  {6, 0},      {7, 0},     {9, 27.34},  {8, 0},
        {10, 27.34}, {9, 0},     {11, 27.34}, {10, 0},     {12, 27.34}, {11, 0},    {13, 6.84},  {12, 0},
        {14, 10.25}, {13, 0},    {15, 10.25}, {16, 10.25}, {14, 0},     {15, 0},    {17, 10.25}, {16, 0},
        {18, 10.25}, {17, 0},    {19, 10.25}, {18, 0},     {20, 2.56},  {21, 5.13}, {19, 0},     {1, 0},
    };
    HugePageArena arena;
    std::map<int, void *> held;
    size_t most = 0;
    for (const auto &step : steps) {
        if (step.second == 0) {
            arena.free(held.at(step.first));
            held.erase(step.first);
            continue;
        }
        void *p = arena.allocate(static_cast<size_t>(step.second * static_cast<double>(kMB)));
        ASSERT_NE(p, nullptr);
        held[step.first] = p;
        most = std::max(most, arena.inUseBytes());
    }
    EXPECT_LE(arena.mappedBytes(), most + 2 * HugePageArena::kHugePage) << "most held at once " << most / kMB << " MB";
    for (const auto &block : held)
        arena.free(block.second);
}

TEST(HugePageArena, RegionsGrowAsNeededAndGoBackOnceUnused)
{
    HugePageArena arena(4 * kMB);
    void *small = arena.allocate(kMB);
    // Larger than a region's address space: a region of its own, rounded to the huge page.
    void *large = arena.allocate(9 * kMB + 1);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(arena.mappedBytes(), 2 * kMB + 10 * kMB);
    std::memset(large, 1, 9 * kMB + 1);

    // The region still lent out stays; the other goes.
    arena.free(large);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 2 * kMB);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 2 * kMB);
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
    EXPECT_EQ(arena.mappedBytes(), 6 * kMB);
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 4 * kMB);
    arena.free(big);
    arena.free(tiny);
    EXPECT_EQ(arena.mappedBytes(), 0u);
}

TEST(HugePageArena, AReleaseHandsBackTheFreePagesOfARegionStillLentOut)
{
    HugePageArena arena(64 * kMB);
    auto *kept = static_cast<unsigned char *>(arena.allocate(kMB));
    auto *passing = static_cast<unsigned char *>(arena.allocate(12 * kMB));
    auto *last = static_cast<unsigned char *>(arena.allocate(kMB));
    auto *above = static_cast<unsigned char *>(arena.allocate(8 * kMB));
    ASSERT_TRUE(kept && passing && last && above);
    std::memset(kept, 7, kMB);
    std::memset(passing, 9, 12 * kMB);
    std::memset(last, 5, kMB);
    std::memset(above, 3, 8 * kMB);
    EXPECT_EQ(arena.mappedBytes(), 22 * kMB);
    arena.free(passing);
    arena.free(above);
    // Above the last block, the memory goes back to the system; the 12 MB between the blocks
    // stay committed, but their whole huge pages are handed back too.
    arena.releaseUnused();
    EXPECT_EQ(arena.mappedBytes(), 14 * kMB);
    EXPECT_EQ(std::count(kept, kept + kMB, 7), static_cast<std::ptrdiff_t>(kMB));
    EXPECT_EQ(std::count(last, last + kMB, 5), static_cast<std::ptrdiff_t>(kMB));
    // Placed there again, a block starts on fresh pages.
    auto *fresh = static_cast<unsigned char *>(arena.allocate(12 * kMB));
    ASSERT_EQ(fresh, passing);
    EXPECT_EQ(fresh[2 * kMB], 0);
    EXPECT_EQ(fresh[11 * kMB - 1], 0);
    auto *again = static_cast<unsigned char *>(arena.allocate(8 * kMB));
    ASSERT_EQ(again, above);
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[8 * kMB - 1], 0);
    EXPECT_EQ(arena.mappedBytes(), 22 * kMB);
    arena.free(again);
    arena.free(fresh);
    arena.free(last);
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

}  // namespace
