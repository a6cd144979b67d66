#include "ClassSearch.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Four floats, and their four indexes, in one vector register each (GCC's and Clang's vector
// extension: SSE on x86-64, NEON on ARM); two of each make the eight lanes.
typedef float Lanes __attribute__((vector_size(16)));
typedef int32_t LaneIndexes __attribute__((vector_size(16)));
constexpr size_t kWidth = 4;

Lanes load(const float *p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Keeps in each lane the largest value seen and where it was first seen.
void keepLarger(const float *p, int32_t at, Lanes &best, LaneIndexes &where)
{
    const Lanes v = load(p);
    const LaneIndexes larger = v > best;
    best = larger ? v : best;
    where = larger ? LaneIndexes{at, at + 1, at + 2, at + 3} : where;
}

}  // namespace

size_t firstMaximum(const float *values, size_t count)
{
    if (count == 0)
        return 0;
    size_t best = 0;
    size_t k = 0;
    // Lane indexes are 32 bits wide: a longer list is searched one value at a time.
    if (count < (size_t(1) << 31)) {
        // Each lane's comparison is the scalar search's own (strictly greater), so each lane
        // holds the first of its largest values, NaNs skipped alike.
        Lanes a = {values[0], values[0], values[0], values[0]};
        Lanes b = a;
        LaneIndexes ia = {0, 0, 0, 0};
        LaneIndexes ib = ia;
        for (; k + 2 * kWidth <= count; k += 2 * kWidth) {
            keepLarger(values + k, static_cast<int32_t>(k), a, ia);
            keepLarger(values + k + kWidth, static_cast<int32_t>(k + kWidth), b, ib);
        }
        // The largest of the lanes, and the lowest index among equal ones.
        for (size_t j = 0; j < kWidth; ++j) {
            for (const auto &[value, index] : {std::pair<float, int32_t>{a[j], ia[j]}, {b[j], ib[j]}}) {
                const auto at = static_cast<size_t>(index);
                if (value > values[best] || (value == values[best] && at < best))
                    best = at;
            }
        }
    }
    // The values after the lanes come after every lane's index: strictly greater keeps the
    // first.
    for (; k < count; ++k)
        if (values[k] > values[best])
            best = k;
    return best;
}
