/*
 * Loads a 64-bit Windows PE image from a byte buffer into reserved memory and makes it callable in
 * this process. MemoryLoadLibrary checks the headers against the buffer and reserves an image
 * range that does not cross a 4 GiB line. It then copies the headers and sections, relocates if
 * the base moved, binds imports through the module's hooks, sets page protections, and runs the
 * TLS callbacks and finally the DLL entry. Every failure after the MemoryModule exists goes
 * through releaseMemoryModule and leaves a LastError code. findMemoryExport resolves names or
 * ordinals against the export table, building a sorted name index on first use.
 */
#include "moduleloader/MemoryModule.h"

#include "moduleloader/ForeignCall.h"
#include "moduleloader/LastError.h"
#include "moduleloader/ModuleRegistry.h"
#include "moduleloader/VirtualMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Field offsets of the PE/COFF format (64-bit optional header). Fields are read with
// memcpy: nothing in an image is guaranteed to be aligned.
constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr size_t kDosNtOffset = 0x3C;   // e_lfanew, signed 32-bit
// The DOS header's 64 bytes end just after e_lfanew (0x3C + 4), so a shorter buffer is refused
// before that field is read.
constexpr size_t kMinimumDosSize = 64;
constexpr uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMachineAmd64 = 0x8664;
// 4 + 20 + 240 bytes, up to and including the last of the sixteen data directories.
constexpr size_t kNtHeadersSize = 264;  // signature + file header + optional header
constexpr size_t kNtMachine = 4;
constexpr size_t kNtNumberOfSections = 6;
constexpr size_t kNtSizeOfOptionalHeader = 20;
constexpr size_t kNtCharacteristics = 22;
// The optional header starts after the 4-byte signature and the 20-byte file header.
constexpr size_t kOptionalHeader = 24;
constexpr size_t kOptSizeOfInitializedData = kOptionalHeader + 8;
constexpr size_t kOptSizeOfUninitializedData = kOptionalHeader + 12;
constexpr size_t kOptAddressOfEntryPoint = kOptionalHeader + 16;
constexpr size_t kOptImageBase = kOptionalHeader + 24;
constexpr size_t kOptSectionAlignment = kOptionalHeader + 32;
constexpr size_t kOptSizeOfImage = kOptionalHeader + 56;
constexpr size_t kOptSizeOfHeaders = kOptionalHeader + 60;
constexpr size_t kOptNumberOfRvaAndSizes = kOptionalHeader + 108;
constexpr size_t kOptDataDirectories = kOptionalHeader + 112;
constexpr uint16_t kFileDll = 0x2000;

constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSecPhysicalAddress = 8;  // shares its place with VirtualSize
constexpr size_t kSecVirtualAddress = 12;
constexpr size_t kSecSizeOfRawData = 16;
constexpr size_t kSecPointerToRawData = 20;
constexpr size_t kSecCharacteristics = 36;

constexpr uint32_t kScnInitializedData = 0x00000040;
constexpr uint32_t kScnUninitializedData = 0x00000080;
constexpr uint32_t kScnDiscardable = 0x02000000;
constexpr uint32_t kScnNotCached = 0x04000000;
constexpr uint32_t kScnExecute = 0x20000000;
constexpr uint32_t kScnRead = 0x40000000;
constexpr uint32_t kScnWrite = 0x80000000;

constexpr int kDirExport = 0;
constexpr int kDirImport = 1;
constexpr int kDirBaseReloc = 5;
constexpr int kDirTls = 9;

constexpr size_t kExportDirectorySize = 40;
constexpr size_t kImportDescriptorSize = 20;
constexpr size_t kTlsDirectorySize = 40;
// Offset of AddressOfCallBacks in the 64-bit TLS directory. It holds an absolute address, not an
// RVA.
constexpr size_t kTlsCallbacks = 24;

// Only these two relocation types are applied. Every other type, including padding entries of type
// 0, is skipped.
constexpr int kRelocHighLow = 3;
constexpr int kRelocDir64 = 10;

constexpr uint32_t kDllProcessDetach = 0;
constexpr uint32_t kDllProcessAttach = 1;

template <typename T>
T readAt(const unsigned char *p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void writeAt(unsigned char *p, T value)
{
    std::memcpy(p, &value, sizeof value);
}

uint64_t roundUp(uint64_t value, uint64_t alignment)
{
    // roundUp(0x1801, 0x1000) = 0x2000. The alignment must not be zero.
    return (value + alignment - 1) / alignment * alignment;
}

struct DataDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// Directories past NumberOfRvaAndSizes do not exist, whatever bytes sit there.
DataDirectory dataDirectory(const unsigned char *nt, int index)
{
    DataDirectory dir;
    if (static_cast<uint32_t>(index) >= readAt<uint32_t>(nt + kOptNumberOfRvaAndSizes))
        return dir;
    // Each directory entry is eight bytes: the RVA, then the size.
    const unsigned char *entry = nt + kOptDataDirectories + 8 * index;
    dir.rva = readAt<uint32_t>(entry);
    dir.size = readAt<uint32_t>(entry + 4);
    return dir;
}

bool inImage(const MemoryModule *m, uint64_t rva, uint64_t length)
{
    // Written as a subtraction so rva + length cannot overflow. In a 0x10000 image, rva 0xF000
    // with length 0x2000 fails because 0x2000 > 0x1000. rva equal to imageSize with length 0
    // passes.
    return rva <= m->imageSize && length <= m->imageSize - rva;
}

// A zero-terminated string that lies wholly inside the image, or null.
const char *imageString(const MemoryModule *m, uint64_t rva)
{
    if (rva >= m->imageSize)
        return nullptr;
    const char *start = reinterpret_cast<const char *>(m->imageBase + rva);
    const size_t room = static_cast<size_t>(m->imageSize - rva);
    // memchr searches only up to the image end, so a string with no terminator inside the image is
    // refused instead of read past.
    return std::memchr(start, 0, room) ? start : nullptr;
}

// Default hooks: the platform layer's memory and module registry.
void *defaultAllocate(void *address, size_t size, uint32_t type, uint32_t protection, void *)
{
    // A reservation passes the address on as a hint. A commit makes read-write pages first and
    // re-protects them only when another protection is asked for.
    if (type & kMemReserve)
        return VirtualMemory::reserve(address, size);
    if (!VirtualMemory::commit(address, size))
        return nullptr;
    if (protection != VirtualMemory::ReadWrite && !VirtualMemory::protect(address, size, protection))
        return nullptr;
    return address;
}

bool defaultFree(void *address, size_t size, uint32_t type, void *)
{
    // A release takes the whole reservation by its address, so size is not used.
    if (type & kMemRelease)
        return VirtualMemory::release(address);
    if (type & kMemDecommit)
        return VirtualMemory::decommit(address, size);
    // A call with neither release nor decommit set is refused as a bad parameter.
    LastError::set(LastError::InvalidParameter);
    return false;
}

void *defaultLoadLibrary(const char *name, void *)
{
    return ModuleRegistry::loadLibrary(name);
}

void *defaultGetProc(void *library, const char *name, void *)
{
    return ModuleRegistry::getProcAddress(library, name);
}

void defaultFreeLibrary(void *library, void *)
{
    ModuleRegistry::freeLibrary(library);
}

void releaseHeldBlocks(MemoryHeldBlock *block)
{
    // Frees the ranges reserved only to move the image off a 4 GiB crossing, together with their
    // list nodes.
    while (block) {
        MemoryHeldBlock *next = block->next;
        VirtualMemory::release(block->address);
        std::free(block);
        block = next;
    }
}

MemoryModule *failWith(uint32_t code)
{
    LastError::set(code);
    return nullptr;
}

// Undoes a partial load; the error is set afterwards, so nothing the clean-up does can
// replace it.
MemoryModule *failLoad(MemoryModule *module, uint32_t code)
{
    releaseMemoryModule(module);
    return failWith(code);
}

// Fails with whatever error the failed operation left behind.
MemoryModule *failLoadKeepingError(MemoryModule *module)
{
    // The code is read before the clean-up runs, because the clean-up may set its own.
    return failLoad(module, LastError::get());
}

// A stretch of sections that share pages, protected or discarded as one. It records the first
// section's address, that address rounded down to a page, the byte length to the end of its last
// section, the merged flags, and whether it closes the table.
struct SectionRun {
    uint64_t address = 0;
    uint64_t alignedAddress = 0;
    uint64_t size = 0;
    uint32_t characteristics = 0;
    bool last = false;
};

// A code section with execute and read but no write gets ExecuteRead. A writable section without
// read gets WriteCopy.
uint32_t protectionFor(uint32_t characteristics)
{
    // [execute][read][write]
    static const uint32_t table[2][2][2] = {
        {{VirtualMemory::NoAccess, VirtualMemory::WriteCopy}, {VirtualMemory::ReadOnly, VirtualMemory::ReadWrite}},
        {{VirtualMemory::Execute, VirtualMemory::ExecuteWriteCopy},
         {VirtualMemory::ExecuteRead, VirtualMemory::ExecuteReadWrite}},
    };
    const int execute = (characteristics & kScnExecute) ? 1 : 0;
    const int read = (characteristics & kScnRead) ? 1 : 0;
    const int write = (characteristics & kScnWrite) ? 1 : 0;
    uint32_t protection = table[execute][read][write];
    if (characteristics & kScnNotCached)
        protection |= VirtualMemory::NoCache;
    return protection;
}

bool finishRun(MemoryModule *m, const SectionRun &run, uint32_t sectionAlignment)
{
    // An empty run, such as a section with no raw size and no data flag, needs no protection.
    if (run.size == 0)
        return true;
    const uint64_t base = reinterpret_cast<uintptr_t>(m->imageBase);
    // The addresses come back out of the mapped headers, which the image's own sections
    // may have overwritten: never touch memory outside the image.
    if (run.address < base || !inImage(m, run.address - base, run.size)) {
        LastError::set(LastError::InvalidData);
        return false;
    }
    void *address = reinterpret_cast<void *>(run.address);
    if (run.characteristics & kScnDiscardable) {
        // Decommits only when the run starts on a page boundary and owns whole pages: it is the
        // last run, sections are page-aligned, or its size is a whole number of pages. With
        // 4096-byte pages and 512-byte alignment, a 0x600-byte discardable run in the middle is
        // left as it is.
        if (run.address == run.alignedAddress &&
            (run.last || sectionAlignment == m->pageSize || run.size % m->pageSize == 0))
            m->freeHook(address, run.size, kMemDecommit, m->hookContext);
        return true;
    }
    // Every other run gets the protection its merged flags call for, over exactly its own bytes.
    return VirtualMemory::protect(address, run.size, protectionFor(run.characteristics));
}

bool protectSections(MemoryModule *m, const unsigned char *sectionTable, int sectionCount)
{
    if (sectionCount == 0)
        return true;
    const unsigned char *nt = m->ntHeaders;
    // The mapped table keeps only the low 32 bits of each section's address, and ImageBase now
    // holds the real base. Its high half rebuilds full addresses, which is why the image must not
    // cross a 4 GiB line.
    const uint64_t high = readAt<uint64_t>(nt + kOptImageBase) & 0xFFFFFFFF00000000ULL;
    const uint32_t sectionAlignment = readAt<uint32_t>(nt + kOptSectionAlignment);
    const uint64_t pageMask = ~static_cast<uint64_t>(m->pageSize - 1);

    // A section with no raw data takes the header's whole initialized or uninitialized data size
    // as its length. With neither flag it counts as empty.
    auto realSize = [nt](const unsigned char *section) -> uint64_t {
        const uint32_t raw = readAt<uint32_t>(section + kSecSizeOfRawData);
        if (raw != 0)
            return raw;
        const uint32_t characteristics = readAt<uint32_t>(section + kSecCharacteristics);
        if (characteristics & kScnInitializedData)
            return readAt<uint32_t>(nt + kOptSizeOfInitializedData);
        if (characteristics & kScnUninitializedData)
            return readAt<uint32_t>(nt + kOptSizeOfUninitializedData);
        return 0;
    };
    auto sectionAddress = [high](const unsigned char *section) -> uint64_t {
        return high | readAt<uint32_t>(section + kSecPhysicalAddress);
    };

    SectionRun run;
    run.address = sectionAddress(sectionTable);
    run.alignedAddress = run.address & pageMask;
    run.size = realSize(sectionTable);
    run.characteristics = readAt<uint32_t>(sectionTable + kSecCharacteristics);

    for (int i = 1; i < sectionCount; ++i) {
        const unsigned char *section = sectionTable + i * kSectionHeaderSize;
        const uint64_t address = sectionAddress(section);
        const uint64_t alignedAddress = address & pageMask;
        const uint64_t size = realSize(section);
        const uint32_t characteristics = readAt<uint32_t>(section + kSecCharacteristics);
        // Merges when the section starts on the run's page or before the run ends. A run at 0x1000
        // of size 0x200, followed by a 0x100-byte section at 0x1400, becomes one run of 0x500.
        if (run.alignedAddress == alignedAddress || run.address + run.size > alignedAddress) {
            // Pages are shared: one protection for both, and discardable only if both are.
            const bool bothDiscardable = (run.characteristics & characteristics & kScnDiscardable) != 0;
            run.characteristics = (run.characteristics | characteristics) & ~kScnDiscardable;
            if (bothDiscardable)
                run.characteristics |= kScnDiscardable;
            run.size = address + size - run.address;
            continue;
        }
        if (!finishRun(m, run, sectionAlignment))
            return false;
        // A section that shares no page with the run opens a fresh one, never marked last inside
        // the loop.
        run = SectionRun{address, alignedAddress, size, characteristics, false};
    }
    // The final run is marked last, so a discardable tail may be decommitted whatever its
    // alignment.
    run.last = true;
    return finishRun(m, run, sectionAlignment);
}

bool applyRelocations(MemoryModule *m, uint64_t delta)
{
    const DataDirectory dir = dataDirectory(m->ntHeaders, kDirBaseReloc);
    // A directory reaching past the image is refused before any block is read.
    if (!inImage(m, dir.rva, dir.size)) {
        LastError::set(LastError::InvalidData);
        return false;
    }
    uint64_t position = dir.rva;
    const uint64_t end = static_cast<uint64_t>(dir.rva) + dir.size;
    // Each block needs its 8-byte header. Fewer bytes left than that ends the walk without error.
    while (end - position >= 8) {
        const unsigned char *block = m->imageBase + position;
        const uint32_t page = readAt<uint32_t>(block);
        const uint32_t blockSize = readAt<uint32_t>(block + 4);
        // A zero page RVA ends the table, even if bytes remain.
        if (page == 0)
            break;
        // A block under 8 bytes could not hold its own header and would not advance the position.
        // One past the directory end would read outside it.
        if (blockSize < 8 || blockSize > end - position) {
            LastError::set(LastError::InvalidData);
            return false;
        }
        // Entries are 16 bits: the top 4 bits give the type and the low 12 the offset in the page.
        // 0xA123 in page 0x2000 is a 64-bit fix at 0x2123.
        const uint32_t entries = (blockSize - 8) / 2;
        for (uint32_t i = 0; i < entries; ++i) {
            const uint16_t entry = readAt<uint16_t>(block + 8 + 2 * i);
            const int type = entry >> 12;
            const uint64_t target = static_cast<uint64_t>(page) + (entry & 0x0FFF);
            if (type == kRelocHighLow) {
                if (!inImage(m, target, 4)) {
                    LastError::set(LastError::InvalidData);
                    return false;
                }
                unsigned char *p = m->imageBase + target;
                // Adds only the low 32 bits of the delta, wrapping within 32 bits.
                writeAt<uint32_t>(p, readAt<uint32_t>(p) + static_cast<uint32_t>(delta));
            } else if (type == kRelocDir64) {
                if (!inImage(m, target, 8)) {
                    LastError::set(LastError::InvalidData);
                    return false;
                }
                unsigned char *p = m->imageBase + target;
                // Adds the full delta. Unsigned wrap-around makes a move below the preferred base
                // come out right.
                writeAt<uint64_t>(p, readAt<uint64_t>(p) + delta);
            }
        }
        position += blockSize;
    }
    return true;
}

bool resolveImports(MemoryModule *m)
{
    const DataDirectory dir = dataDirectory(m->ntHeaders, kDirImport);
    // An image with no imports has nothing to bind.
    if (dir.size == 0)
        return true;
    if (!inImage(m, dir.rva, dir.size)) {
        LastError::set(LastError::InvalidData);
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(dir.rva) + dir.size;
    // Descriptors are 20 bytes each. The walk stops at the directory's end or at the first
    // descriptor with no name.
    for (uint64_t position = dir.rva; end - position >= kImportDescriptorSize; position += kImportDescriptorSize) {
        const unsigned char *descriptor = m->imageBase + position;
        const uint32_t lookupTable = readAt<uint32_t>(descriptor);
        // Offsets 0, 12 and 16 of a descriptor hold the RVAs of the lookup table, the library name
        // and the address table.
        const uint32_t nameRva = readAt<uint32_t>(descriptor + 12);
        const uint32_t addressTable = readAt<uint32_t>(descriptor + 16);
        if (nameRva == 0)
            break;
        const char *libraryName = imageString(m, nameRva);
        if (!libraryName) {
            LastError::set(LastError::InvalidData);
            return false;
        }
        // One missing library fails the whole load. Libraries loaded before it are already in the
        // libraries array, where releaseMemoryModule frees them.
        void *library = m->loadLibraryHook(libraryName, m->hookContext);
        if (!library) {
            LastError::set(LastError::ModuleNotFound);
            return false;
        }
        // Grows the array by one slot per library. If that fails, the library just loaded is freed
        // here, because it is not yet recorded for releaseMemoryModule.
        void **grown = static_cast<void **>(
            std::realloc(m->libraries, (static_cast<size_t>(m->libraryCount) + 1) * sizeof(void *)));
        if (!grown) {
            m->freeLibraryHook(library, m->hookContext);
            LastError::set(LastError::OutOfMemory);
            return false;
        }
        m->libraries = grown;
        m->libraries[m->libraryCount++] = library;

        // Without a lookup table, the address table supplies the names itself and is overwritten
        // entry by entry as they resolve.
        const uint64_t names = lookupTable != 0 ? lookupTable : addressTable;
        for (uint64_t k = 0;; ++k) {
            // Both tables end only at a zero entry, so every entry is bounds-checked in both.
            if (!inImage(m, names + 8 * k, 8) || !inImage(m, addressTable + 8 * k, 8)) {
                LastError::set(LastError::InvalidData);
                return false;
            }
            const uint64_t lookup = readAt<uint64_t>(m->imageBase + names + 8 * k);
            if (lookup == 0)
                break;
            const char *procName;
            if (lookup & 0x8000000000000000ULL) {
                // High bit set means an import by ordinal. The low 16 bits are passed as the name
                // pointer, the same convention findMemoryExport reads as an ordinal.
                procName = reinterpret_cast<const char *>(static_cast<uintptr_t>(lookup & 0xFFFF));
            } else {
                // A 16-bit hint, then the name.
                procName = lookup <= UINT32_MAX ? imageString(m, lookup + 2) : nullptr;
                if (!procName) {
                    LastError::set(LastError::InvalidData);
                    return false;
                }
            }
            void *address = m->getProcHook(library, procName, m->hookContext);
            if (!address) {
                LastError::set(LastError::ProcedureNotFound);
                return false;
            }
            // The resolved address replaces the entry in the address table, the slot the image's
            // code calls through.
            writeAt<uint64_t>(m->imageBase + addressTable + 8 * k, reinterpret_cast<uintptr_t>(address));
        }
    }
    return true;
}

bool runTlsCallbacks(MemoryModule *m)
{
    const DataDirectory dir = dataDirectory(m->ntHeaders, kDirTls);
    // No TLS directory means no callbacks.
    if (dir.rva == 0)
        return true;
    if (!inImage(m, dir.rva, kTlsDirectorySize)) {
        LastError::set(LastError::InvalidData);
        return false;
    }
    const uint64_t base = reinterpret_cast<uintptr_t>(m->imageBase);
    // AddressOfCallBacks is absolute and already relocated, so the base is subtracted to turn it
    // back into an offset.
    const uint64_t callbacks = readAt<uint64_t>(m->imageBase + dir.rva + kTlsCallbacks);
    if (callbacks == 0)
        return true;
    for (uint64_t k = 0;; ++k) {
        const uint64_t slot = callbacks + 8 * k;
        // Each slot must lie in the image. A slot below the base would wrap when the base is
        // subtracted, hence the first test.
        if (slot < base || !inImage(m, slot - base, 8)) {
            LastError::set(LastError::InvalidData);
            return false;
        }
        const uint64_t callback = readAt<uint64_t>(m->imageBase + (slot - base));
        if (callback == 0)
            break;
        // Each callback must point into the image before it is called with process attach. With
        // base 0x180000000 and size 0x20000, a callback at 0x180020000 is refused.
        if (callback < base || callback - base >= m->imageSize) {
            LastError::set(LastError::InvalidData);
            return false;
        }
        ForeignCall::tlsCallback(reinterpret_cast<void *>(callback), m->imageBase, kDllProcessAttach, nullptr);
    }
    return true;
}

}  // namespace

MemoryModule *MemoryLoadLibrary(const void *data, size_t size)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    // Null data or a buffer shorter than a DOS header gives InvalidData.
    if (!bytes || size < kMinimumDosSize)
        return failWith(LastError::InvalidData);
    if (readAt<uint16_t>(bytes) != kDosMagic)
        return failWith(LastError::BadExeFormat);
    const int32_t ntOffset = readAt<int32_t>(bytes + kDosNtOffset);
    // The NT headers, through the last data directory, must lie inside the buffer. The sum is done
    // in 64 bits.
    if (ntOffset < 0 || static_cast<uint64_t>(ntOffset) + kNtHeadersSize > size)
        return failWith(LastError::InvalidData);
    const unsigned char *nt = bytes + ntOffset;
    const uint32_t sectionAlignment = readAt<uint32_t>(nt + kOptSectionAlignment);
    // Only a PE signature with the AMD64 machine is accepted, and an odd SectionAlignment is
    // refused. A SectionAlignment of zero passes here, and empty sections are then skipped when
    // copying.
    if (readAt<uint32_t>(nt) != kNtSignature || readAt<uint16_t>(nt + kNtMachine) != kMachineAmd64 ||
        (sectionAlignment & 1) != 0)
        return failWith(LastError::BadExeFormat);

    const int sectionCount = readAt<uint16_t>(nt + kNtNumberOfSections);
    // The section table follows the optional header at the size the file header declares, not at a
    // fixed 240 bytes.
    const uint64_t sectionTableOffset =
        static_cast<uint64_t>(ntOffset) + kOptionalHeader + readAt<uint16_t>(nt + kNtSizeOfOptionalHeader);
    const uint64_t sectionTableEnd = sectionTableOffset + kSectionHeaderSize * static_cast<uint64_t>(sectionCount);
    if (sectionTableEnd > size)
        return failWith(LastError::InvalidData);
    const unsigned char *sectionTable = bytes + sectionTableOffset;

    uint64_t lastSectionEnd = 0;
    for (int i = 0; i < sectionCount; ++i) {
        const unsigned char *section = sectionTable + i * kSectionHeaderSize;
        const uint32_t raw = readAt<uint32_t>(section + kSecSizeOfRawData);
        // A section with no raw data counts as one SectionAlignment long, the same amount the copy
        // loop later commits for it.
        const uint64_t sectionEnd =
            static_cast<uint64_t>(readAt<uint32_t>(section + kSecVirtualAddress)) + (raw == 0 ? sectionAlignment : raw);
        lastSectionEnd = std::max(lastSectionEnd, sectionEnd);
    }

    const uint32_t pageSize = VirtualMemory::pageSize();
    const uint64_t imageSize = roundUp(readAt<uint32_t>(nt + kOptSizeOfImage), pageSize);
    // SizeOfImage must match the furthest section's end once both are rounded to pages. With
    // 4096-byte pages, SizeOfImage 0x5000 and a last section ending at 0x4200 both round to 0x5000
    // and pass.
    if (imageSize != roundUp(lastSectionEnd, pageSize) || imageSize == 0)
        return failWith(LastError::BadExeFormat);

    const uint32_t sizeOfHeaders = readAt<uint32_t>(nt + kOptSizeOfHeaders);
    // The loader reads the NT headers and the section table back from the mapped copy of
    // the headers, so both must lie inside it, and it inside the buffer and the image.
    if (sizeOfHeaders > size || sizeOfHeaders > imageSize || sectionTableEnd > sizeOfHeaders ||
        static_cast<uint64_t>(ntOffset) + kNtHeadersSize > sizeOfHeaders)
        return failWith(LastError::InvalidData);
    const uint32_t entryRva = readAt<uint32_t>(nt + kOptAddressOfEntryPoint);
    // An entry RVA past the image is refused. Zero means there is no entry and is allowed.
    if (entryRva >= imageSize)
        return failWith(LastError::BadExeFormat);

    // Reserve the image range, at the preferred base when it is free.
    const uint64_t preferredBase = readAt<uint64_t>(nt + kOptImageBase);
    unsigned char *image = nullptr;
    // The preferred base is tried only if the range would not wrap the address space. Otherwise,
    // or if that range is taken, any free range is reserved.
    if (preferredBase != 0 && preferredBase <= UINTPTR_MAX - imageSize)
        image = static_cast<unsigned char *>(
            VirtualMemory::reserve(reinterpret_cast<void *>(static_cast<uintptr_t>(preferredBase)), imageSize));
    if (!image)
        image = static_cast<unsigned char *>(VirtualMemory::reserve(nullptr, imageSize));
    if (!image)
        return failWith(LastError::OutOfMemory);

    // Section addresses are stored as their low 32 bits, so the image must not cross a
    // 4 GiB line.
    MemoryHeldBlock *held = nullptr;
    // A range that straddles a 4 GiB line is kept, so the next reserve cannot return it again, and
    // another is tried. A 0x30000-byte range at 0x1FFFF0000 ends at 0x200020000, so its high
    // halves differ (1 and 2). Kept ranges go into heldBlocks and are released with the module.
    while ((reinterpret_cast<uintptr_t>(image) >> 32) != ((reinterpret_cast<uintptr_t>(image) + imageSize) >> 32)) {
        auto *node = static_cast<MemoryHeldBlock *>(std::malloc(sizeof(MemoryHeldBlock)));
        if (!node) {
            VirtualMemory::release(image);
            releaseHeldBlocks(held);
            return failWith(LastError::OutOfMemory);
        }
        node->next = held;
        node->address = image;
        held = node;
        image = static_cast<unsigned char *>(VirtualMemory::reserve(nullptr, imageSize));
        if (!image) {
            releaseHeldBlocks(held);
            return failWith(LastError::OutOfMemory);
        }
    }

    // calloc zeroes every field, so counts, pointers and flags not set below start at zero, and
    // releaseMemoryModule can run on a half-built module.
    auto *m = static_cast<MemoryModule *>(std::calloc(1, sizeof(MemoryModule)));
    if (!m) {
        VirtualMemory::release(image);
        releaseHeldBlocks(held);
        return failWith(LastError::OutOfMemory);
    }
    m->imageBase = image;
    m->imageSize = imageSize;
    // The DLL bit of the file characteristics decides later whether the entry point is called or
    // only recorded.
    m->isDll = (readAt<uint16_t>(nt + kNtCharacteristics) & kFileDll) ? 1 : 0;
    // Committing, freeing and library binding below all go through these hooks with hookContext.
    m->allocateHook = defaultAllocate;
    m->freeHook = defaultFree;
    m->loadLibraryHook = defaultLoadLibrary;
    m->getProcHook = defaultGetProc;
    m->freeLibraryHook = defaultFreeLibrary;
    m->hookContext = nullptr;
    m->pageSize = pageSize;
    m->heldBlocks = held;

    // Headers.
    if (!m->allocateHook(image, sizeOfHeaders, kMemCommit, VirtualMemory::ReadWrite, m->hookContext))
        return failLoadKeepingError(m);
    // The headers are copied as they are, then the mapped ImageBase is overwritten with the real
    // base. protectSections rebuilds section addresses from its high half.
    std::memcpy(image, bytes, sizeOfHeaders);
    m->ntHeaders = image + ntOffset;
    writeAt<uint64_t>(m->ntHeaders + kOptImageBase, reinterpret_cast<uintptr_t>(image));
    unsigned char *mappedSectionTable = image + sectionTableOffset;

    // Sections. Their headers are read from the caller's buffer: a section copied over the
    // headers must not change how the following ones are placed.
    for (int i = 0; i < sectionCount; ++i) {
        const unsigned char *section = sectionTable + i * kSectionHeaderSize;
        const uint32_t virtualAddress = readAt<uint32_t>(section + kSecVirtualAddress);
        const uint32_t raw = readAt<uint32_t>(section + kSecSizeOfRawData);
        // The SizeOfImage check above keeps destination plus the section's length inside the
        // reservation.
        unsigned char *destination = image + virtualAddress;
        if (raw == 0) {
            // With a SectionAlignment of zero, a section with no raw data gets no memory at all.
            if (sectionAlignment == 0)
                continue;
            if (!m->allocateHook(destination, sectionAlignment, kMemCommit, VirtualMemory::ReadWrite, m->hookContext))
                return failLoadKeepingError(m);
            // A section with no raw data is committed and zero-filled for one SectionAlignment.
            std::memset(destination, 0, sectionAlignment);
        } else {
            const uint32_t rawPointer = readAt<uint32_t>(section + kSecPointerToRawData);
            // The raw bytes must lie inside the caller's buffer.
            if (static_cast<uint64_t>(rawPointer) + raw > size)
                return failLoad(m, LastError::InvalidData);
            if (!m->allocateHook(destination, raw, kMemCommit, VirtualMemory::ReadWrite, m->hookContext))
                return failLoadKeepingError(m);
            std::memcpy(destination, bytes + rawPointer, raw);
        }
        // The mapped header keeps the low 32 bits of where the section landed, in the VirtualSize
        // slot. protectSections reads them back from there.
        writeAt<uint32_t>(mappedSectionTable + i * kSectionHeaderSize + kSecPhysicalAddress,
                          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(destination)));
    }

    // Base relocations. An image that cannot sit at its preferred base and has none would
    // run with every absolute address wrong: refuse it before any of its code runs.
    const uint64_t delta = reinterpret_cast<uintptr_t>(image) - preferredBase;
    if (delta != 0) {
        if (dataDirectory(m->ntHeaders, kDirBaseReloc).size == 0)
            return failLoad(m, LastError::BadExeFormat);
        if (!applyRelocations(m, delta))
            return failLoadKeepingError(m);
    }
    // Set both when relocations were applied and when the image already sits at its preferred
    // base.
    m->relocated = 1;

    // Imports are written while the pages are still read-write, before protectSections may make
    // them read-only. All of it happens before any image code runs in the TLS callbacks or the
    // entry point.
    if (!resolveImports(m))
        return failLoadKeepingError(m);
    if (!protectSections(m, mappedSectionTable, sectionCount))
        return failLoadKeepingError(m);
    if (!runTlsCallbacks(m))
        return failLoadKeepingError(m);

    // A DLL's entry runs now with process attach, and a zero return fails the load; entryCalled is
    // still unset then, so no detach follows. A program's entry is only stored.
    if (entryRva != 0) {
        if (m->isDll) {
            if (!ForeignCall::dllEntry(image + entryRva, image, kDllProcessAttach, nullptr))
                return failLoad(m, LastError::DllInitFailed);
            m->entryCalled = 1;
        } else {
            m->programEntry = image + entryRva;
        }
    }
    return m;
}

void *findMemoryExport(MemoryModule *m, const char *name)
{
    // A null module gives ProcedureNotFound, the same as every other miss here.
    if (!m) {
        LastError::set(LastError::ProcedureNotFound);
        return nullptr;
    }
    const DataDirectory dir = dataDirectory(m->ntHeaders, kDirExport);
    if (dir.size == 0 || !inImage(m, dir.rva, kExportDirectorySize)) {
        LastError::set(LastError::ProcedureNotFound);
        return nullptr;
    }
    const unsigned char *exports = m->imageBase + dir.rva;
    // Offsets 16 through 36 of the export directory hold the ordinal base, the function and name
    // counts, and the RVAs of the function, name and name-ordinal tables.
    const uint32_t ordinalBase = readAt<uint32_t>(exports + 16);
    const uint32_t functionCount = readAt<uint32_t>(exports + 20);
    const uint32_t nameCount = readAt<uint32_t>(exports + 24);
    const uint32_t functions = readAt<uint32_t>(exports + 28);
    const uint32_t names = readAt<uint32_t>(exports + 32);
    const uint32_t nameOrdinals = readAt<uint32_t>(exports + 36);
    if (nameCount == 0 || functionCount == 0) {
        LastError::set(LastError::ProcedureNotFound);
        return nullptr;
    }

    uint64_t index;
    const uintptr_t value = reinterpret_cast<uintptr_t>(name);
    // Values under 0x10000 are ordinals, not pointers. Ordinal 5 with base 1 gives function index
    // 4.
    if (value < 0x10000) {
        if (value < ordinalBase) {
            LastError::set(LastError::ProcedureNotFound);
            return nullptr;
        }
        index = value - ordinalBase;
    } else {
        // Built on the first lookup by name and kept in the module: the names are copied into an
        // array sorted by strcmp, which releaseMemoryModule frees.
        if (!m->exportNameIndex) {
            if (!inImage(m, names, 4ULL * nameCount) || !inImage(m, nameOrdinals, 2ULL * nameCount)) {
                LastError::set(LastError::ProcedureNotFound);
                return nullptr;
            }
            auto *entries = static_cast<MemoryExportName *>(std::calloc(nameCount, sizeof(MemoryExportName)));
            if (!entries) {
                LastError::set(LastError::OutOfMemory);
                return nullptr;
            }
            uint32_t count = 0;
            for (uint32_t i = 0; i < nameCount; ++i) {
                // A name pointing outside the image cannot be matched; leave it out.
                const char *exportName = imageString(m, readAt<uint32_t>(m->imageBase + names + 4ULL * i));
                if (!exportName)
                    continue;
                entries[count].name = exportName;
                // The name-ordinal table holds indexes into the function table, with the ordinal
                // base already taken off.
                entries[count].ordinalIndex = readAt<uint16_t>(m->imageBase + nameOrdinals + 2ULL * i);
                ++count;
            }
            std::sort(entries, entries + count, [](const MemoryExportName &a, const MemoryExportName &b) {
                return std::strcmp(a.name, b.name) < 0;
            });
            m->exportNameIndex = entries;
            m->exportNameCount = count;
        }
        const MemoryExportName *first = m->exportNameIndex;
        const MemoryExportName *last = first + m->exportNameCount;
        // lower_bound gives only the first name not less than the one sought, so the result must
        // also compare equal.
        const MemoryExportName *found = std::lower_bound(
            first, last, name, [](const MemoryExportName &e, const char *n) { return std::strcmp(e.name, n) < 0; });
        if (found == last || std::strcmp(found->name, name) != 0) {
            LastError::set(LastError::ProcedureNotFound);
            return nullptr;
        }
        index = found->ordinalIndex;
    }

    // The index must fall inside the function table, and its slot inside the image.
    if (index >= functionCount || !inImage(m, functions + 4 * index, 4)) {
        LastError::set(LastError::ProcedureNotFound);
        return nullptr;
    }
    const uint32_t rva = readAt<uint32_t>(m->imageBase + functions + 4 * index);
    // 0 is an unused slot; an address inside the export directory is a forwarder string
    // naming another module's export, not code.
    const bool forwarder = rva >= dir.rva && rva < static_cast<uint64_t>(dir.rva) + dir.size;
    if (rva == 0 || forwarder || rva >= m->imageSize) {
        LastError::set(LastError::ProcedureNotFound);
        return nullptr;
    }
    return m->imageBase + rva;
}

void releaseMemoryModule(MemoryModule *m)
{
    // A null module is ignored.
    if (!m)
        return;
    // Only a DLL whose attach call succeeded is told of the detach, through the entry RVA read
    // again from the mapped header.
    if (m->entryCalled) {
        const uint32_t entryRva = readAt<uint32_t>(m->ntHeaders + kOptAddressOfEntryPoint);
        if (entryRva != 0 && entryRva < m->imageSize)
            ForeignCall::dllEntry(m->imageBase + entryRva, m->imageBase, kDllProcessDetach, nullptr);
    }
    std::free(m->exportNameIndex);
    // Libraries are freed in the order they were loaded, skipping null slots.
    for (int32_t i = 0; i < m->libraryCount; ++i)
        if (m->libraries[i])
            m->freeLibraryHook(m->libraries[i], m->hookContext);
    std::free(m->libraries);
    // The whole image reservation is released at once; the held blocks follow it.
    if (m->imageBase)
        m->freeHook(m->imageBase, 0, kMemRelease, m->hookContext);
    MemoryHeldBlock *block = m->heldBlocks;
    while (block) {
        MemoryHeldBlock *next = block->next;
        m->freeHook(block->address, 0, kMemRelease, m->hookContext);
        std::free(block);
        block = next;
    }
    // The module itself came from calloc.
    std::free(m);
}
