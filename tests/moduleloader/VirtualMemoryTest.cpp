// The page layer under the module loader: it must only ever touch ranges it reserved.
#include "moduleloader/LastError.h"
#include "moduleloader/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using VirtualMemory::AccessExecute;
using VirtualMemory::AccessRead;
using VirtualMemory::AccessWrite;

TEST(VirtualMemory, ReservingATakenAddressNeverDisplacesWhatIsThere)
{
    const size_t page = VirtualMemory::pageSize();
    // Three pages at a system-chosen address, with a byte written in the middle page.
    auto *first = static_cast<unsigned char *>(VirtualMemory::reserve(nullptr, 3 * page));
    ASSERT_NE(first, nullptr);
    first[page] = 0x5A;
    // Asking for a page inside an existing reservation must fail and leave its contents as they
    // were.
    EXPECT_EQ(VirtualMemory::reserve(first + page, page), nullptr);
    EXPECT_EQ(first[page], 0x5A);
    // Unaligned addresses and zero sizes are refused outright.
    EXPECT_EQ(VirtualMemory::reserve(first + 1, page), nullptr) << "unaligned";
    EXPECT_EQ(VirtualMemory::reserve(nullptr, 0), nullptr);
    EXPECT_TRUE(VirtualMemory::release(first));
}

TEST(VirtualMemory, ProtectionDecommitAndRecommit)
{
    const size_t page = VirtualMemory::pageSize();
    const size_t before = VirtualMemory::reservationCount();
    // A fresh reservation adds one to the count and reads as read-write from the start.
    auto *range = static_cast<unsigned char *>(VirtualMemory::reserve(nullptr, 4 * page));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(VirtualMemory::reservationCount(), before + 1);
    EXPECT_EQ(VirtualMemory::accessAt(range), AccessRead | AccessWrite);

    struct Case {
        uint32_t protection;
        int access;
    };
    // WriteCopy is reported as read plus write, and the NoCache modifier does not change the
    // access bits.
    const Case cases[] = {
        {VirtualMemory::NoAccess, 0},
        {VirtualMemory::ReadOnly, AccessRead},
        {VirtualMemory::WriteCopy, AccessRead | AccessWrite},
        {VirtualMemory::ExecuteRead, AccessRead | AccessExecute},
        {VirtualMemory::ExecuteReadWrite | VirtualMemory::NoCache, AccessRead | AccessWrite | AccessExecute},
    };
    for (const Case &c : cases) {
        // An unaligned start and size cover every page they touch.
        ASSERT_TRUE(VirtualMemory::protect(range + page + 10, page, c.protection)) << c.protection;
        EXPECT_EQ(VirtualMemory::accessAt(range + page), c.access) << c.protection;
        EXPECT_EQ(VirtualMemory::accessAt(range + 2 * page), c.access) << c.protection;
        // The fourth page lies outside page+10 to 2*page+9 and keeps its read-write access.
        EXPECT_EQ(VirtualMemory::accessAt(range + 3 * page), AccessRead | AccessWrite) << c.protection;
    }
    // A protection value outside the supported set fails with InvalidParameter.
    EXPECT_FALSE(VirtualMemory::protect(range, page, 0x3));
    EXPECT_EQ(LastError::get(), LastError::InvalidParameter);

    // Pages must be writable again before the fill.
    ASSERT_TRUE(VirtualMemory::protect(range, 4 * page, VirtualMemory::ReadWrite));
    std::memset(range, 0x77, 4 * page);
    ASSERT_TRUE(VirtualMemory::decommit(range + page, page));
    // A decommitted page reports 0, unlike the -1 of memory outside any reservation.
    EXPECT_EQ(VirtualMemory::accessAt(range + page), 0);
    ASSERT_TRUE(VirtualMemory::commit(range + page, page));
    EXPECT_EQ(range[page], 0) << "recommitted pages come back zero-filled";
    EXPECT_EQ(range[page - 1], 0x77);
    EXPECT_EQ(range[2 * page], 0x77);

    EXPECT_FALSE(VirtualMemory::release(range + page)) << "only a range's first byte releases it";
    EXPECT_TRUE(VirtualMemory::release(range));
    // Releasing brings the count back and forgets the range, so a second release fails.
    EXPECT_EQ(VirtualMemory::reservationCount(), before);
    EXPECT_EQ(VirtualMemory::accessAt(range), -1);
    EXPECT_FALSE(VirtualMemory::release(range));
}

TEST(VirtualMemory, MemoryItDidNotReserveIsLeftAlone)
{
    const size_t page = VirtualMemory::pageSize();
    // Static storage that VirtualMemory never reserved.
    static unsigned char global[1 << 16];
    auto *range = static_cast<unsigned char *>(VirtualMemory::reserve(nullptr, page));
    ASSERT_NE(range, nullptr);
    struct Case {
        const char *what;
        void *address;
        size_t size;
    };
    // Each case reaches past this layer's own reservations: unrelated data, a size running past
    // the one-page reservation, null, or a size that wraps the address space.
    const Case cases[] = {
        {"global data", global, sizeof global},
        {"past the end of a reservation", range, 2 * page},
        {"null", nullptr, page},
        {"wrapping around", range, SIZE_MAX},
    };
    for (const Case &c : cases) {
        LastError::set(0);
        EXPECT_FALSE(VirtualMemory::protect(c.address, c.size, VirtualMemory::NoAccess)) << c.what;
        // protect reports InvalidAddress, and decommit and commit must fail too.
        EXPECT_EQ(LastError::get(), LastError::InvalidAddress) << c.what;
        EXPECT_FALSE(VirtualMemory::decommit(c.address, c.size)) << c.what;
        EXPECT_FALSE(VirtualMemory::commit(c.address, c.size)) << c.what;
    }
    // Writing to both shows that none of the failed calls changed their protection.
    global[100] = 1;  // still writable
    range[0] = 1;
    EXPECT_TRUE(VirtualMemory::release(range));
}

}  // namespace
