#pragma once
// The System V shared memory segments this process has attached, as the kernel lists them
// (/proc/self/maps): start address and size. The screen reader's memory is of this kind; the
// toolkit's own (backing stores) comes from the X server as a file and is not listed.
#include <QtGlobal>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

using SegmentMap = std::map<quintptr, size_t>;

inline SegmentMap attachedSegments()
{
    SegmentMap segments;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("/SYSV") == std::string::npos)
            continue;
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2)
            segments[quintptr(start)] = size_t(end - start);
    }
    return segments;
}

// The segments in after that were not in before.
inline SegmentMap addedSegments(const SegmentMap &before, const SegmentMap &after)
{
    SegmentMap out;
    for (const auto &segment : after)
        if (!before.count(segment.first))
            out.insert(segment);
    return out;
}
