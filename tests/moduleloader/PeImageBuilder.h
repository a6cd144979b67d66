/*
 * An Image describes sections and data-directory entries, and build turns it into a byte buffer:
 * fixed 0x400-byte headers followed by each section's raw data, rounded up to the file alignment.
 * Sizes left at 0 are worked out during build. Tests then use put and get to patch or read fields
 * in the result or in section data. kOptionalHeader and sectionHeader give the offsets they need.
 */
#pragma once
// Builds small x86-64 DLL images in memory for the loader tests, so each test can start
// from a valid image and break exactly one thing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pe {

// Values for a section header's Characteristics field; kDiscardable is ORed onto a data flag.
constexpr uint32_t kCode = 0x60000020;       // code, execute, read
constexpr uint32_t kReadOnly = 0x40000040;   // initialised data, read
constexpr uint32_t kReadWrite = 0xC0000040;  // initialised data, read, write
constexpr uint32_t kDiscardable = 0x02000000;
// Offset of the NT headers, which build stores in e_lfanew at 0x3C.
constexpr size_t kNtOffset = 0x40;
// Follows the 4-byte signature and the 20-byte file header; the section table follows the 240-byte
// PE32+ optional header at 0x148.
constexpr size_t kOptionalHeader = kNtOffset + 24;
constexpr size_t kSectionTable = kOptionalHeader + 240;

struct Section {
    std::string name;
    // An rva; raw data is laid out in the order the sections are listed, whatever their addresses.
    uint32_t virtualAddress = 0;
    std::vector<uint8_t> data;  // raw data; empty: uninitialised
    uint32_t virtualSize = 0;   // 0: size of data
    uint32_t characteristics = kReadOnly;
};

struct Image {
    // Preferred base written to the optional header; tests block this address to force relocation.
    uint64_t imageBase = 0x30000000;
    uint32_t sectionAlignment = 0x1000;
    uint32_t fileAlignment = 0x200;
    uint32_t entryPoint = 0;
    uint16_t characteristics = 0x2022;  // DLL, executable, large-address aware
    uint32_t sizeOfImage = 0;           // 0: computed from the sections
    // Entry i is data directory i: for example 0 exports, 1 imports, 5 base relocations, 9 TLS.
    uint32_t directories[16][2] = {};   // rva, size
    std::vector<Section> sections;
};

template <typename T>
void put(std::vector<uint8_t> &bytes, size_t offset, T value)
{
    // Grows the buffer with zeros when the write lands past its end, so tests can patch fields
    // beyond a section's current data.
    if (bytes.size() < offset + sizeof value)
        bytes.resize(offset + sizeof value);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T>
T get(const std::vector<uint8_t> &bytes, size_t offset)
{
    // There is no bounds check: offset plus sizeof(T) must lie inside bytes.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

inline uint32_t alignUp(uint32_t value, uint32_t alignment)
{
    // Rounds up to a multiple of alignment, which must be nonzero: alignUp(18, 0x200) is 0x200 and
    // alignUp(0, 0x200) is 0.
    return (value + alignment - 1) / alignment * alignment;
}

inline std::vector<uint8_t> build(const Image &image)
{
    // Headers always take 0x400 bytes, which is also the SizeOfHeaders written below.
    const uint32_t headersSize = 0x400;
    std::vector<uint8_t> bytes(headersSize, 0);
    // MZ signature, e_lfanew and PE signature; 240 below matches the PE32+ magic 0x20B.
    put<uint16_t>(bytes, 0, 0x5A4D);
    put<int32_t>(bytes, 0x3C, static_cast<int32_t>(kNtOffset));
    put<uint32_t>(bytes, kNtOffset, 0x00004550);
    put<uint16_t>(bytes, kNtOffset + 4, 0x8664);
    put<uint16_t>(bytes, kNtOffset + 6, static_cast<uint16_t>(image.sections.size()));
    put<uint16_t>(bytes, kNtOffset + 20, 240);
    put<uint16_t>(bytes, kNtOffset + 22, image.characteristics);
    const size_t opt = kOptionalHeader;
    put<uint16_t>(bytes, opt, 0x20B);
    put<uint32_t>(bytes, opt + 16, image.entryPoint);
    put<uint64_t>(bytes, opt + 24, image.imageBase);
    put<uint32_t>(bytes, opt + 32, image.sectionAlignment);
    put<uint32_t>(bytes, opt + 36, image.fileAlignment);
    put<uint32_t>(bytes, opt + 60, headersSize);
    // Subsystem 3, then all 16 data directories starting at offset 112.
    put<uint16_t>(bytes, opt + 68, 3);
    put<uint32_t>(bytes, opt + 108, 16);
    for (int i = 0; i < 16; ++i) {
        put<uint32_t>(bytes, opt + 112 + 8 * i, image.directories[i][0]);
        put<uint32_t>(bytes, opt + 112 + 8 * i + 4, image.directories[i][1]);
    }
    // end starts one alignment in to cover the headers. It then grows to each section's rva plus
    // its raw size, or plus one alignment for a section with no data; virtualSize does not count.
    // One 18-byte section at 0x1000 takes it to 0x1200, giving SizeOfImage 0x2000.
    uint32_t end = image.sectionAlignment;
    uint32_t filePosition = headersSize;
    for (size_t i = 0; i < image.sections.size(); ++i) {
        const Section &s = image.sections[i];
        const size_t h = kSectionTable + 40 * i;
        std::memcpy(bytes.data() + h, s.name.data(), std::min<size_t>(8, s.name.size()));
        const uint32_t virtualSize = s.virtualSize ? s.virtualSize : static_cast<uint32_t>(s.data.size());
        const uint32_t rawSize = alignUp(static_cast<uint32_t>(s.data.size()), image.fileAlignment);
        put<uint32_t>(bytes, h + 8, virtualSize);
        put<uint32_t>(bytes, h + 12, s.virtualAddress);
        put<uint32_t>(bytes, h + 16, rawSize);
        // A section with no data gets no raw bytes and a raw-data offset of 0.
        put<uint32_t>(bytes, h + 20, rawSize ? filePosition : 0);
        put<uint32_t>(bytes, h + 36, s.characteristics);
        if (rawSize) {
            // Raw data is appended in section order, zero-padded to rawSize.
            bytes.resize(filePosition + rawSize, 0);
            std::memcpy(bytes.data() + filePosition, s.data.data(), s.data.size());
            filePosition += rawSize;
        }
        end = std::max(end, s.virtualAddress + (rawSize ? rawSize : image.sectionAlignment));
    }
    put<uint32_t>(bytes, opt + 56, image.sizeOfImage ? image.sizeOfImage : alignUp(end, image.sectionAlignment));
    return bytes;
}

// Offset of section header i in a built image.
inline size_t sectionHeader(size_t i)
{
    return kSectionTable + 40 * i;
}

}  // namespace pe
