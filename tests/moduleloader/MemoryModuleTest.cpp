// The in-memory module loader, on a real mingw-built DLL (tests/moduleloader/fixtures) and on
// images built by PeImageBuilder.h, each broken in one place.
#include "moduleloader/MemoryModule.h"
#include "moduleloader/ForeignCall.h"
#include "moduleloader/LastError.h"
#include "moduleloader/ModuleRegistry.h"
#include "moduleloader/VirtualMemory.h"

#include "PeImageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

using VirtualMemory::AccessExecute;
using VirtualMemory::AccessRead;
using VirtualMemory::AccessWrite;

// Tests expect an unblocked load to land exactly here, and occupy 0x10000 bytes from this address
// to force the DLL elsewhere.
constexpr uintptr_t kFixtureBase = 0x2c4a0000;  // set by fixtures/build-dll.sh

std::vector<uint8_t> readFixture()
{
    // KARVO_TEST_DIR is joined to the literal at compile time; if the file is missing the stream
    // fails and an empty vector comes back, which the first test's size check reports.
    std::ifstream in(KARVO_TEST_DIR "/fixtures/sample_dll.dll", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

template <typename Fn>
Fn exportOf(MemoryModule *m, const char *name)
{
    // Casts the raw address from findMemoryExport to the wanted function type; a missing export
    // comes back as null, and most tests call the result without checking it.
    return reinterpret_cast<Fn>(findMemoryExport(m, name));
}

const char *ordinal(uintptr_t value)
{
    // Passes an ordinal through the name parameter as a small pointer value, the GetProcAddress
    // convention; the tests expect findMemoryExport to take such values as ordinals, not strings.
    return reinterpret_cast<const char *>(value);
}

// x86-64 code: increments the int at counter, then returns result in eax.
std::vector<uint8_t> countingCode(int *counter, uint32_t result)
{
    // Emits 18 bytes: a 10-byte movabs with the counter address in little-endian order, a 2-byte
    // inc through rax, a 5-byte mov of result and a ret. The code ignores its arguments, so it
    // serves as both a DLL entry point and a TLS callback; counter must outlive the loaded module.
    std::vector<uint8_t> code = {0x48, 0xB8};  // movabs rax, imm64
    const uint64_t address = reinterpret_cast<uintptr_t>(counter);
    for (int i = 0; i < 8; ++i)
        code.push_back(static_cast<uint8_t>(address >> (8 * i)));
    code.insert(code.end(), {0xFF, 0x00, 0xB8});  // inc dword [rax]; mov eax, imm32
    for (int i = 0; i < 4; ++i)
        code.push_back(static_cast<uint8_t>(result >> (8 * i)));
    code.push_back(0xC3);  // ret
    return code;
}

// One code section whose entry point counts its calls and returns result.
pe::Image countingImage(int *counter, uint32_t result = 1)
{
    pe::Image image;
    // No relocation directory is added, so this image can only load at its preferred base.
    image.sections.push_back({".text", 0x1000, countingCode(counter, result), 0, pe::kCode});
    // The entry point is the counting code itself; a result of 1 lets the attach succeed and 0
    // makes it fail.
    image.entryPoint = 0x1000;
    return image;
}

// Keeps an address range busy so that an image preferring it must go elsewhere.
class RangeBlocker {
public:
    // reserve returns null when the range is taken or unaligned, so holds() must be checked before
    // relying on the block.
    RangeBlocker(uintptr_t address, size_t size)
        : address_(VirtualMemory::reserve(reinterpret_cast<void *>(address), size))
    {}
    ~RangeBlocker()
    {
        // Only a successful reservation is released.
        if (address_)
            VirtualMemory::release(address_);
    }
    bool holds() const { return address_ != nullptr; }

private:
    void *address_;
};

MemoryModule *load(const std::vector<uint8_t> &bytes)
{
    return MemoryLoadLibrary(bytes.data(), bytes.size());
}

// --- The real DLL -------------------------------------------------------------------

TEST(MemoryModuleDll, LoadsAtItsPreferredBaseRunsItsCodeAndUnloads)
{
    const std::vector<uint8_t> bytes = readFixture();
    // Catches a missing or truncated fixture before the loader sees it.
    ASSERT_GT(bytes.size(), 1024u);
    // Taken before loading so the end of the test can prove that unloading gave back every
    // reservation.
    const size_t reservationsBefore = VirtualMemory::reservationCount();

    MemoryModule *m = load(bytes);
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->imageBase), kFixtureBase);
    EXPECT_EQ(m->isDll, 1);
    // relocated is 1 even at the preferred base, as the crafted relocation test also expects.
    EXPECT_EQ(m->relocated, 1);
    EXPECT_EQ(m->entryCalled, 1);
    EXPECT_EQ(m->libraryCount, 0);

    using IntFn = int(KARVO_WINAPI *)();
    using PtrFn = void *(KARVO_WINAPI *)();
    using AddFn = int(KARVO_WINAPI *)(int, int);
    EXPECT_EQ(exportOf<AddFn>(m, "addNumbers")(20, 22), 42);
    EXPECT_EQ(exportOf<IntFn>(m, "getAttachCount")(), 1);
    EXPECT_EQ(exportOf<IntFn>(m, "getTlsAttachCount")(), 1);
    // Must be the address the module was actually mapped at.
    EXPECT_EQ(exportOf<PtrFn>(m, "getAttachBase")(), m->imageBase);
    EXPECT_EQ(exportOf<IntFn>(m, "bumpCounter")(), 42);
    EXPECT_EQ(exportOf<IntFn>(m, "zeroedSum")(), 0);
    EXPECT_EQ(exportOf<IntFn>(m, "greetingLength")(), 19);

    // Unloading runs the detach notification and gives every page back.
    int detached = 0;
    // The DLL keeps the pointer to detached, and its detach notification is expected to set it to
    // 1 during release.
    exportOf<void(KARVO_WINAPI *)(int *)>(m, "setDetachFlag")(&detached);
    // Saved first because releaseMemoryModule frees m.
    unsigned char *base = m->imageBase;
    releaseMemoryModule(m);
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(VirtualMemory::reservationCount(), reservationsBefore);
    // An accessAt result of -1 means the address is no longer inside any reservation.
    EXPECT_EQ(VirtualMemory::accessAt(base), -1);
}

TEST(MemoryModuleDll, SectionsGetTheirProtections)
{
    const std::vector<uint8_t> bytes = readFixture();
    MemoryModule *m = load(bytes);
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    // Section layout of the fixture (x86_64-w64-mingw32-objdump -h sample_dll.dll).
    struct Expected {
        const char *name;
        uint32_t rva;
        int access;
    };
    // If the fixture is rebuilt with a different layout, the lookup below fails on the name or rva
    // instead of checking protections at wrong addresses.
    const Expected sections[] = {
        {".text", 0x1000, AccessRead | AccessExecute},
        {".data", 0x2000, AccessRead | AccessWrite},
        {".rdata", 0x3000, AccessRead},
        {".bss", 0x4000, AccessRead | AccessWrite},
        {".edata", 0x6000, AccessRead},
        {".idata", 0x7000, AccessRead | AccessWrite},
        {".reloc", 0x8000, 0},  // discardable and last: decommitted
    };
    for (const Expected &s : sections) {
        // 24 bytes of signature and file header plus the 240-byte PE32+ optional header reach the
        // section table.
        const unsigned char *header = m->ntHeaders + 24 + 240;
        bool found = false;
        // The fixture has seven section headers of 40 bytes each.
        for (int i = 0; i < 7; ++i) {
            // Names are compared over 8 bytes because a full-length section name has no
            // terminating NUL.
            if (std::strncmp(reinterpret_cast<const char *>(header + 40 * i), s.name, 8) != 0)
                continue;
            uint32_t rva;
            // VirtualAddress sits 12 bytes into each section header.
            std::memcpy(&rva, header + 40 * i + 12, 4);
            ASSERT_EQ(rva, s.rva) << s.name;
            found = true;
        }
        ASSERT_TRUE(found) << s.name;
        // accessAt reports the access bits of the page holding the section's first byte.
        EXPECT_EQ(VirtualMemory::accessAt(m->imageBase + s.rva), s.access) << s.name;
    }
    releaseMemoryModule(m);
}

TEST(MemoryModuleDll, IsRelocatedWhenItsPreferredBaseIsTaken)
{
    const std::vector<uint8_t> bytes = readFixture();
    // Occupying the preferred base makes the loader's reservation there fail, so it has to choose
    // another base.
    RangeBlocker blocker(kFixtureBase, 0x10000);
    ASSERT_TRUE(blocker.holds());

    MemoryModule *m = load(bytes);
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    EXPECT_NE(reinterpret_cast<uintptr_t>(m->imageBase), kFixtureBase);
    EXPECT_EQ(m->relocated, 1);
    uint64_t headerBase;
    // ImageBase sits 24 bytes into the PE32+ optional header; the loader is expected to rewrite it
    // to the actual base.
    std::memcpy(&headerBase, m->ntHeaders + 24 + 24, 8);
    EXPECT_EQ(headerBase, reinterpret_cast<uintptr_t>(m->imageBase));

    // A table of function pointers and a string pointer: wrong without relocation.
    using OpFn = int(KARVO_WINAPI *)(int, int, int);
    const auto apply = exportOf<OpFn>(m, "applyOperation");
    ASSERT_NE(apply, nullptr);
    // Operations 0, 1 and 2 on 7 and 5 give 12, 2 and 35 (add, subtract, multiply), reached
    // through the relocated table.
    EXPECT_EQ(apply(0, 7, 5), 12);
    EXPECT_EQ(apply(1, 7, 5), 2);
    EXPECT_EQ(apply(2, 7, 5), 35);
    EXPECT_EQ(exportOf<int(KARVO_WINAPI *)()>(m, "greetingLength")(), 19);
    EXPECT_EQ(exportOf<int(KARVO_WINAPI *)()>(m, "getTlsAttachCount")(), 1);  // relocated callback table
    EXPECT_EQ(exportOf<void *(KARVO_WINAPI *)()>(m, "getAttachBase")(), m->imageBase);
    releaseMemoryModule(m);
}

TEST(MemoryModuleDll, FindsExportsByNameAndOrdinal)
{
    const std::vector<uint8_t> bytes = readFixture();
    MemoryModule *m = load(bytes);
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();

    void *byName = findMemoryExport(m, "addNumbers");
    ASSERT_NE(byName, nullptr);
    // The name index exists once a lookup by name has been made.
    MemoryExportName *index = m->exportNameIndex;
    ASSERT_NE(index, nullptr);
    // With Base 1 and 10 functions, as the comments below imply, ordinal 10 is the last valid one.
    EXPECT_EQ(findMemoryExport(m, "zeroedSum"), findMemoryExport(m, ordinal(10)));
    EXPECT_EQ(m->exportNameIndex, index) << "the name index is built once";
    EXPECT_EQ(findMemoryExport(m, ordinal(1)), byName);  // ordinals from sample_dll.def

    // Clearing the error first proves that each failing lookup sets ProcedureNotFound itself.
    LastError::set(0);
    EXPECT_EQ(findMemoryExport(m, "subtractNumbers"), nullptr);
    EXPECT_EQ(LastError::get(), LastError::ProcedureNotFound);
    LastError::set(0);
    EXPECT_EQ(findMemoryExport(m, ordinal(11)), nullptr);  // Base + NumberOfFunctions
    EXPECT_EQ(LastError::get(), LastError::ProcedureNotFound);
    LastError::set(0);
    EXPECT_EQ(findMemoryExport(m, ordinal(0)), nullptr);  // below Base
    EXPECT_EQ(LastError::get(), LastError::ProcedureNotFound);
    releaseMemoryModule(m);
}

// --- Crafted images: the happy paths the fixture does not reach ---------------------

// Exports: alpha is code, beta has address 0, gamma is a forwarder string; the names are
// stored out of order.
pe::Image exportImage()
{
    pe::Image image;
    image.sections.push_back({".text", 0x1000, {0xC3}, 0, pe::kCode});
    // The export directory fills the start of a 0xC0-byte .edata at rva 0x2000; the function, name
    // and ordinal tables follow at 0x40, 0x60 and 0x70, and the strings at 0x80 and 0xA0.
    std::vector<uint8_t> e(0xC0, 0);
    pe::put<uint32_t>(e, 16, 5);       // Base
    pe::put<uint32_t>(e, 20, 3);       // NumberOfFunctions
    pe::put<uint32_t>(e, 24, 3);       // NumberOfNames
    pe::put<uint32_t>(e, 28, 0x2040);  // AddressOfFunctions
    pe::put<uint32_t>(e, 32, 0x2060);  // AddressOfNames
    pe::put<uint32_t>(e, 36, 0x2070);  // AddressOfNameOrdinals
    // Function index 0 is the ret at 0x1000 and index 1 is 0. Index 2 is 0x20A0, which lies inside
    // the export directory range and so marks a forwarder.
    pe::put<uint32_t>(e, 0x40, 0x1000);
    pe::put<uint32_t>(e, 0x44, 0);
    pe::put<uint32_t>(e, 0x48, 0x20A0);
    const char *names[] = {"gamma", "alpha", "beta"};
    const uint16_t ordinals[] = {2, 0, 1};
    // Each name takes an 8-byte slot from 0x80. The name pointers keep the unsorted order gamma,
    // alpha, beta, and the ordinal table maps them to function indices 2, 0 and 1. Alpha, beta and
    // gamma thus have ordinals 5, 6 and 7.
    for (int i = 0; i < 3; ++i) {
        const uint32_t at = 0x80 + 8 * i;
        std::memcpy(e.data() + at, names[i], std::strlen(names[i]) + 1);
        pe::put<uint32_t>(e, 0x60 + 4 * i, 0x2000 + at);
        pe::put<uint16_t>(e, 0x70 + 2 * i, ordinals[i]);
    }
    // 15 characters plus a NUL end at 0xB0, exactly the directory size set below, so the forwarder
    // string lies inside the directory.
    std::memcpy(e.data() + 0xA0, "other.dll.gamma", 16);
    image.sections.push_back({".edata", 0x2000, e, 0, pe::kReadOnly});
    // Data directory 0 is the export table.
    image.directories[0][0] = 0x2000;
    image.directories[0][1] = 0xB0;
    return image;
}

TEST(MemoryModuleExports, OnlyRealCodeAddressesAreFound)
{
    MemoryModule *m = load(pe::build(exportImage()));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    EXPECT_EQ(findMemoryExport(m, "alpha"), m->imageBase + 0x1000);
    // Ordinal 5 is Base plus alpha's function index 0.
    EXPECT_EQ(findMemoryExport(m, ordinal(5)), m->imageBase + 0x1000);
    struct Case {
        const char *what;
        const char *name;
    };
    const Case missing[] = {
        {"address 0", "beta"},
        {"forwarder", "gamma"},
        {"unknown name", "delta"},
        {"ordinal of address 0", ordinal(6)},
        {"forwarder ordinal", ordinal(7)},
        {"ordinal below Base", ordinal(4)},
        {"Base + NumberOfFunctions", ordinal(8)},
    };
    // Each miss must give both a null result and ProcedureNotFound, with the error cleared
    // beforehand.
    for (const Case &c : missing) {
        LastError::set(0);
        EXPECT_EQ(findMemoryExport(m, c.name), nullptr) << c.what;
        EXPECT_EQ(LastError::get(), LastError::ProcedureNotFound) << c.what;
    }
    releaseMemoryModule(m);
}

// Never called; the import test only compares these addresses with the filled import slots.
int hostAnswer()
{
    return 42;
}
int hostOrdinalSeven()
{
    return 7;
}

// Imports two functions from one library: one by name, one by ordinal 7.
pe::Image importImage(const char *libraryName, const char *functionName)
{
    pe::Image image;
    image.sections.push_back({".text", 0x1000, {0xC3}, 0, pe::kCode});
    // One 20-byte import descriptor at offset 0 is followed by an all-zero one that ends the list,
    // which is why the directory size is 40.
    std::vector<uint8_t> d(0x300, 0);
    pe::put<uint32_t>(d, 0, 0x2100);   // import lookup table
    pe::put<uint32_t>(d, 12, 0x2200);  // library name
    pe::put<uint32_t>(d, 16, 0x2180);  // import address table
    // The lookup table at 0x100 and the address table at 0x180 start out identical. Each holds
    // hint/name rva 0x2240, then an entry with the top bit set for ordinal 7, then a zero entry
    // that ends the table.
    for (uint32_t table : {0x100u, 0x180u}) {
        pe::put<uint64_t>(d, table, 0x2240);
        pe::put<uint64_t>(d, table + 8, 0x8000000000000007ULL);
    }
    std::memcpy(d.data() + 0x200, libraryName, std::strlen(libraryName) + 1);
    // The name starts at 0x242, after the 2-byte hint at 0x240 that stays zero.
    std::memcpy(d.data() + 0x242, functionName, std::strlen(functionName) + 1);
    image.sections.push_back({".idata", 0x2000, d, 0, pe::kReadWrite});
    // Data directory 1 is the import table.
    image.directories[1][0] = 0x2000;
    image.directories[1][1] = 40;
    return image;
}

class MemoryModuleImports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered in lower case, while the first test imports KARVOHOST.DLL, so the registry
        // lookup is expected to ignore case. The first entry is found by name and the second by
        // ordinal 7 with an empty name.
        ASSERT_TRUE(
            ModuleRegistry::registerModule("karvohost.dll", {{"hostAnswer", 0, reinterpret_cast<void *>(hostAnswer)},
                                                             {"", 7, reinterpret_cast<void *>(hostOrdinalSeven)}}));
        reservationsBefore = VirtualMemory::reservationCount();
    }
    void TearDown() override
    {
        // Every test, including those whose loads fail, must leave no reference to the host module
        // and no reservation behind.
        EXPECT_EQ(ModuleRegistry::referenceCount("karvohost.dll"), 0);
        EXPECT_EQ(VirtualMemory::reservationCount(), reservationsBefore);
        ModuleRegistry::unregisterModule("karvohost.dll");
    }
    // Set in SetUp after registration, so only reservations made by the test body count.
    size_t reservationsBefore = 0;
};

TEST_F(MemoryModuleImports, ResolvesByNameAndOrdinalFromRegisteredModules)
{
    MemoryModule *m = load(pe::build(importImage("KARVOHOST.DLL", "hostAnswer")));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    EXPECT_EQ(m->libraryCount, 1);
    EXPECT_EQ(ModuleRegistry::referenceCount("karvohost.dll"), 1);
    uint64_t slots[2];
    // 0x2180 is the import address table, which the loader overwrites with the resolved addresses.
    std::memcpy(slots, m->imageBase + 0x2180, sizeof slots);
    EXPECT_EQ(slots[0], reinterpret_cast<uintptr_t>(hostAnswer));
    EXPECT_EQ(slots[1], reinterpret_cast<uintptr_t>(hostOrdinalSeven));
    releaseMemoryModule(m);
}

TEST_F(MemoryModuleImports, MissingLibraryOrFunctionHoldsNothing)
{
    // Neither failed load may keep a reference; TearDown checks that the count is back to 0.
    EXPECT_EQ(load(pe::build(importImage("libc.so.6", "hostAnswer"))), nullptr);
    EXPECT_EQ(LastError::get(), LastError::ModuleNotFound);
    EXPECT_EQ(load(pe::build(importImage("karvohost.dll", "hostQuestion"))), nullptr);
    EXPECT_EQ(LastError::get(), LastError::ProcedureNotFound);
}

TEST_F(MemoryModuleImports, WalkStaysInsideTheImage)
{
    pe::Image badName = importImage("karvohost.dll", "hostAnswer");
    // sections[1] is .idata; offset 12 is the library name rva, now far past the image.
    pe::put<uint32_t>(badName.sections[1].data, 12, 0x7FFFFFF0);
    EXPECT_EQ(load(pe::build(badName)), nullptr);
    EXPECT_EQ(LastError::get(), LastError::InvalidData);

    pe::Image badThunk = importImage("karvohost.dll", "hostAnswer");
    // The first lookup entry now points its hint/name far outside the image.
    pe::put<uint64_t>(badThunk.sections[1].data, 0x100, 0x7FFFFFF0);
    EXPECT_EQ(load(pe::build(badThunk)), nullptr);
    EXPECT_EQ(LastError::get(), LastError::InvalidData);

    pe::Image badTable = importImage("karvohost.dll", "hostAnswer");
    // An import address table at 0xFFFFFFF8 wraps past 2^32 once its 8-byte entries are added, so
    // the bounds check must not overflow.
    pe::put<uint32_t>(badTable.sections[1].data, 16, 0xFFFFFFF8);
    EXPECT_EQ(load(pe::build(badTable)), nullptr);
    EXPECT_EQ(LastError::get(), LastError::InvalidData);

    pe::Image badDirectory = importImage("karvohost.dll", "hostAnswer");
    // A directory size of 0x100000 reaches past the end of the image.
    badDirectory.directories[1][1] = 0x100000;
    EXPECT_EQ(load(pe::build(badDirectory)), nullptr);
    EXPECT_EQ(LastError::get(), LastError::InvalidData);
}

// A 64-bit and a 32-bit absolute address in .data, with their relocation block.
pe::Image relocationImage()
{
    pe::Image image;
    // mov eax, 1; ret, so the entry point reports success.
    image.sections.push_back({".text", 0x1000, {0xB8, 1, 0, 0, 0, 0xC3}, 0, pe::kCode});
    std::vector<uint8_t> data(16, 0);
    pe::put<uint64_t>(data, 0, image.imageBase + 0x1000);
    // The low 32 bits of a preferred-base address, the form a 32-bit relocation patches.
    pe::put<uint32_t>(data, 8, static_cast<uint32_t>(image.imageBase + 0x1004));
    image.sections.push_back({".data", 0x2000, data, 0, pe::kReadWrite});
    std::vector<uint8_t> reloc(16, 0);
    // The top 4 bits of each entry give the type (10 for 64-bit, 3 for 32-bit, 0 to skip) and the
    // low 12 bits give the offset inside page rva 0x2000.
    pe::put<uint32_t>(reloc, 0, 0x2000);
    // Block size 16 is the 8-byte page/size header plus four 2-byte entries, the last two zero.
    pe::put<uint32_t>(reloc, 4, 16);
    pe::put<uint16_t>(reloc, 8, 0xA000);   // 64-bit at +0
    pe::put<uint16_t>(reloc, 10, 0x3008);  // 32-bit at +8
    pe::put<uint16_t>(reloc, 12, 0x0000);  // padding entry
    image.sections.push_back({".reloc", 0x3000, reloc, 0, pe::kReadOnly | pe::kDiscardable});
    // Data directory 5 is the base relocation table.
    image.directories[5][0] = 0x3000;
    image.directories[5][1] = 16;
    image.entryPoint = 0x1000;
    return image;
}

TEST(MemoryModuleRelocation, AtThePreferredBaseNothingIsTouched)
{
    const pe::Image image = relocationImage();
    MemoryModule *m = load(pe::build(image));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    ASSERT_EQ(reinterpret_cast<uintptr_t>(m->imageBase), image.imageBase);
    // relocated is 1 even though no address needed changing.
    EXPECT_EQ(m->relocated, 1);
    uint64_t wide;
    std::memcpy(&wide, m->imageBase + 0x2000, 8);
    // The stored address still holds its preferred-base value.
    EXPECT_EQ(wide, image.imageBase + 0x1000);
    releaseMemoryModule(m);
}

TEST(MemoryModuleRelocation, ElsewhereBothKindsAreApplied)
{
    const pe::Image image = relocationImage();
    // Blocking just the first page is enough, since staying at the preferred base needs the
    // reservation to start there.
    RangeBlocker blocker(image.imageBase, 0x1000);
    ASSERT_TRUE(blocker.holds());
    MemoryModule *m = load(pe::build(image));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    const uintptr_t base = reinterpret_cast<uintptr_t>(m->imageBase);
    ASSERT_NE(base, image.imageBase);
    uint64_t wide;
    uint32_t narrow;
    std::memcpy(&wide, m->imageBase + 0x2000, 8);
    std::memcpy(&narrow, m->imageBase + 0x2008, 4);
    // Both values moved by the same delta, actual base minus preferred base; the 32-bit one keeps
    // only the low half of the result.
    EXPECT_EQ(wide, base + 0x1000);
    EXPECT_EQ(narrow, static_cast<uint32_t>(base + 0x1004));
    releaseMemoryModule(m);
}

TEST(MemoryModuleRelocation, MalformedBlocksAndTargetsAreRefused)
{
    struct Case {
        const char *what;
        uint32_t blockSize;
        uint16_t entry;
        uint32_t page;
    };
    // Entry 0xAFFC is a 64-bit fixup at offset 0xFFC on page 0x3000, covering rva 0x3FFC to
    // 0x4004, past the SizeOfImage of 0x4000. The last case puts a 32-bit fixup on page
    // 0x7FFFF000.
    const Case cases[] = {
        {"block smaller than its header", 4, 0xA000, 0x2000},
        {"block beyond the directory", 0x100, 0xA000, 0x2000},
        {"64-bit target outside the image", 16, 0xAFFC, 0x3000},
        {"32-bit target outside the image", 16, 0x3000, 0x7FFFF000},
    };
    for (const Case &c : cases) {
        pe::Image image = relocationImage();
        // sections[2] is .reloc; only the block header and the first entry change.
        pe::put<uint32_t>(image.sections[2].data, 0, c.page);
        pe::put<uint32_t>(image.sections[2].data, 4, c.blockSize);
        pe::put<uint16_t>(image.sections[2].data, 8, c.entry);
        // Blocking the preferred base forces the relocation walk that meets the broken block.
        RangeBlocker blocker(image.imageBase, 0x1000);
        ASSERT_TRUE(blocker.holds());
        const size_t before = VirtualMemory::reservationCount();
        LastError::set(0);
        EXPECT_EQ(load(pe::build(image)), nullptr) << c.what;
        EXPECT_EQ(LastError::get(), LastError::InvalidData) << c.what;
        // A refused load must give back everything it reserved.
        EXPECT_EQ(VirtualMemory::reservationCount(), before) << c.what;
    }
}

TEST(MemoryModuleRelocation, NoRelocationsAwayFromThePreferredBaseFailsBeforeAnyCodeRuns)
{
    int calls = 0;
    pe::Image image = countingImage(&calls);
    RangeBlocker blocker(image.imageBase, 0x1000);
    ASSERT_TRUE(blocker.holds());
    const size_t before = VirtualMemory::reservationCount();
    // Without a relocation directory the image cannot move, so the load fails before the entry
    // point runs.
    EXPECT_EQ(load(pe::build(image)), nullptr);
    EXPECT_EQ(LastError::get(), LastError::BadExeFormat);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(VirtualMemory::reservationCount(), before);
}

// --- Entry point and TLS ------------------------------------------------------------

TEST(MemoryModuleEntry, AttachAndDetachAreCalledOnce)
{
    int calls = 0;
    MemoryModule *m = load(pe::build(countingImage(&calls)));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    // One call on attach during the load, then one more on detach during release.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m->entryCalled, 1);
    // programEntry stays null for a DLL.
    EXPECT_EQ(m->programEntry, nullptr);
    releaseMemoryModule(m);
    EXPECT_EQ(calls, 2);
}

TEST(MemoryModuleEntry, FailedInitialisationIsNotDetached)
{
    int calls = 0;
    const size_t before = VirtualMemory::reservationCount();
    // Result 0 makes the entry point return FALSE on attach, so the load fails with DllInitFailed.
    EXPECT_EQ(load(pe::build(countingImage(&calls, 0))), nullptr);
    EXPECT_EQ(LastError::get(), LastError::DllInitFailed);
    // Still 1: a module whose attach failed gets no detach call, and its memory is freed anyway.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(VirtualMemory::reservationCount(), before);
}

TEST(MemoryModuleEntry, ProgramEntryOfAnExecutableIsKeptNotCalled)
{
    int calls = 0;
    pe::Image image = countingImage(&calls);
    // 0x0022 drops the 0x2000 DLL flag from the builder's default of 0x2022.
    image.characteristics = 0x0022;  // executable, not a DLL
    MemoryModule *m = load(pe::build(image));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    EXPECT_EQ(m->isDll, 0);
    // The entry address is recorded at imageBase plus rva 0x1000, but neither load nor release
    // calls it.
    EXPECT_EQ(m->programEntry, m->imageBase + 0x1000);
    EXPECT_EQ(calls, 0);
    releaseMemoryModule(m);
    EXPECT_EQ(calls, 0);
}

TEST(MemoryModuleEntry, TlsCallbacksRunBeforeTheEntryPoint)
{
    int tlsCalls = 0;
    int entryCalls = 0;
    pe::Image image = countingImage(&entryCalls);
    // The entry code stays at 0x1000; padding with 0xCC up to 0x40 places the TLS callback at rva
    // 0x1040.
    std::vector<uint8_t> code = image.sections[0].data;
    code.resize(0x40, 0xCC);
    // The callback returns 0, yet the load still succeeds, so its return value does not fail the
    // load.
    const std::vector<uint8_t> callback = countingCode(&tlsCalls, 0);
    code.insert(code.end(), callback.begin(), callback.end());
    image.sections[0].data = code;
    // A 40-byte TLS directory at rva 0x2000; offset 24 holds the callback array pointer as an
    // absolute preferred-base address. The array at 0x40 lists the callback twice, and the zero at
    // 0x50 ends it.
    std::vector<uint8_t> tls(0x60, 0);
    pe::put<uint64_t>(tls, 24, image.imageBase + 0x2040);  // callback array
    pe::put<uint64_t>(tls, 0x40, image.imageBase + 0x1040);
    pe::put<uint64_t>(tls, 0x48, image.imageBase + 0x1040);
    image.sections.push_back({".tls", 0x2000, tls, 0, pe::kReadWrite});
    image.directories[9][0] = 0x2000;
    image.directories[9][1] = 40;
    // There is no relocation directory, so these absolute addresses hold only because the image
    // loads at its preferred base.
    MemoryModule *m = load(pe::build(image));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    EXPECT_EQ(tlsCalls, 2);
    EXPECT_EQ(entryCalls, 1);
    releaseMemoryModule(m);

    pe::Image outside = image;
    // The second callback becomes the bare value 0x1000, an absolute address below the image.
    pe::put<uint64_t>(outside.sections[1].data, 0x48, 0x1000);  // callback outside the image
    tlsCalls = 0;
    EXPECT_EQ(load(pe::build(outside)), nullptr);
    EXPECT_EQ(LastError::get(), LastError::InvalidData);
    // The first callback has already run when the second is rejected, so callbacks are checked one
    // by one as they are walked.
    EXPECT_EQ(tlsCalls, 1);
}

// --- Section protection with sections sharing pages --------------------------------

TEST(MemoryModuleProtection, SharedPagesGetTheUnionAndStayCommitted)
{
    pe::Image image;
    image.sectionAlignment = 0x200;  // below the page size, so sections share pages
    const std::vector<uint8_t> block(0x200, 0x5A);
    // With 0x200 alignment, .rdataA and .dataB share the page at 0x1000, .discA and .keep share
    // 0x3000, and .discB has 0x4000 to itself.
    image.sections = {
        {".rdataA", 0x1000, block, 0, pe::kReadOnly}, {".dataB", 0x1200, block, 0, pe::kReadWrite},
        {".text", 0x2000, block, 0, pe::kCode},       {".discA", 0x3000, block, 0, pe::kReadOnly | pe::kDiscardable},
        {".keep", 0x3200, block, 0, pe::kReadOnly},   {".discB", 0x4000, block, 0, pe::kReadOnly | pe::kDiscardable},
    };
    MemoryModule *m = load(pe::build(image));
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    // The shared page gets read plus write, the union of its two sections.
    EXPECT_EQ(VirtualMemory::accessAt(m->imageBase + 0x1000), AccessRead | AccessWrite);
    EXPECT_EQ(VirtualMemory::accessAt(m->imageBase + 0x2000), AccessRead | AccessExecute);
    // .discA is not decommitted because .keep shares its page, so the page's bytes stay readable.
    EXPECT_EQ(VirtualMemory::accessAt(m->imageBase + 0x3000), AccessRead);
    EXPECT_EQ(static_cast<unsigned char>(m->imageBase[0x3000]), 0x5A);
    // A page holding only a discardable section is decommitted.
    EXPECT_EQ(VirtualMemory::accessAt(m->imageBase + 0x4000), 0);
    releaseMemoryModule(m);
}

// --- Malformed headers --------------------------------------------------------------

TEST(MemoryModuleHeaders, MalformedImagesGiveTheirErrorCodes)
{
    int calls = 0;
    // good has one 18-byte .text section at 0x1000, so SizeOfImage is 0x2000 and the section table
    // starts at 0x148.
    const std::vector<uint8_t> good = pe::build(countingImage(&calls));
    const size_t opt = pe::kOptionalHeader;
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> breakIt;
        uint32_t error;
    };
    // Optional-header offsets: 16 is the entry point, 32 SectionAlignment, 56 SizeOfImage and 60
    // SizeOfHeaders. The NT headers need 264 bytes, so an offset of size minus 200 cuts them off.
    // A SizeOfHeaders of 0x100 ends before the table at 0x148. Raw data at size minus 0x100 with
    // raw size 0x200 runs 0x100 past the end, and 0xFFFFFF00 plus 0x200 wraps in 32 bits.
    const Case cases[] = {
        {"63 bytes", [](auto &b) { b.resize(63); }, LastError::InvalidData},
        {"no MZ", [](auto &b) { b.assign(64, 0); }, LastError::BadExeFormat},
        {"negative NT offset", [](auto &b) { pe::put<int32_t>(b, 0x3C, -8); }, LastError::InvalidData},
        {"NT offset past the end", [](auto &b) { pe::put<int32_t>(b, 0x3C, 0x7FFFFFF0); }, LastError::InvalidData},
        {"NT headers cut off", [](auto &b) { pe::put<int32_t>(b, 0x3C, static_cast<int32_t>(b.size() - 200)); },
         LastError::InvalidData},
        {"wrong signature", [](auto &b) { pe::put<uint32_t>(b, pe::kNtOffset, 0x4550 + 1); }, LastError::BadExeFormat},
        {"32-bit machine", [](auto &b) { pe::put<uint16_t>(b, pe::kNtOffset + 4, 0x14C); }, LastError::BadExeFormat},
        {"odd section alignment", [opt](auto &b) { pe::put<uint32_t>(b, opt + 32, 0x1001); }, LastError::BadExeFormat},
        {"section table past the buffer", [](auto &b) { pe::put<uint16_t>(b, pe::kNtOffset + 6, 0xFFFF); },
         LastError::InvalidData},
        {"optional header size past the buffer", [](auto &b) { pe::put<uint16_t>(b, pe::kNtOffset + 20, 0xFFFF); },
         LastError::InvalidData},
        {"SizeOfImage disagrees with the sections", [opt](auto &b) { pe::put<uint32_t>(b, opt + 56, 0x5000); },
         LastError::BadExeFormat},
        {"SizeOfHeaders past the buffer", [opt](auto &b) { pe::put<uint32_t>(b, opt + 60, b.size() + 1); },
         LastError::InvalidData},
        {"SizeOfHeaders short of the section table", [opt](auto &b) { pe::put<uint32_t>(b, opt + 60, 0x100); },
         LastError::InvalidData},
        {"raw data past the buffer", [](auto &b) { pe::put<uint32_t>(b, pe::sectionHeader(0) + 20, b.size() - 0x100); },
         LastError::InvalidData},
        {"raw data offset that wraps in 32 bits",
         [](auto &b) { pe::put<uint32_t>(b, pe::sectionHeader(0) + 20, 0xFFFFFF00); }, LastError::InvalidData},
        {"entry point outside the image", [opt](auto &b) { pe::put<uint32_t>(b, opt + 16, 0x10000); },
         LastError::BadExeFormat},
    };
    for (const Case &c : cases) {
        // Each case breaks its own copy of the valid image.
        std::vector<uint8_t> bytes = good;
        c.breakIt(bytes);
        const size_t before = VirtualMemory::reservationCount();
        LastError::set(0);
        EXPECT_EQ(load(bytes), nullptr) << c.what;
        EXPECT_EQ(LastError::get(), c.error) << c.what;
        EXPECT_EQ(VirtualMemory::reservationCount(), before) << c.what;
    }
    // No broken image ran its entry point.
    EXPECT_EQ(calls, 0);

    // The unbroken image does load.
    MemoryModule *m = load(good);
    ASSERT_NE(m, nullptr) << "last error " << LastError::get();
    releaseMemoryModule(m);
    // One call on attach during the load and one on detach during release.
    EXPECT_EQ(calls, 2);
}

TEST(MemoryModuleHeaders, NullModuleIsIgnored)
{
    // Both functions accept a null module; the lookup returns null.
    releaseMemoryModule(nullptr);
    EXPECT_EQ(findMemoryExport(nullptr, "x"), nullptr);
}

}  // namespace
