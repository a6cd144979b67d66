#pragma once
#include "ModelSession.h"

#include <opencv2/core.hpp>

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

// An allocator over the sessions' shared arena for standard containers. Elements are default-initialised: a
// model's input is written whole right after it is made, and zeroing it first would be a second
// pass over some megabytes.
template <typename T>
struct RuntimeArenaAllocator {
    using value_type = T;
    RuntimeArenaAllocator() = default;
    template <typename U>
    RuntimeArenaAllocator(const RuntimeArenaAllocator<U> &) noexcept
    {}
    T *allocate(size_t n)
    {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        void *p = runtimeArenaAllocate(n * sizeof(T));
        if (!p && n > 0)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, size_t) noexcept { runtimeArenaFree(p); }
    template <typename U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const RuntimeArenaAllocator<U> &) const noexcept
    {
        return true;
    }
    template <typename U>
    bool operator!=(const RuntimeArenaAllocator<U> &) const noexcept
    {
        return false;
    }
};

// A model's input: a page's is several megabytes, and from the arena it comes in huge pages and
// is made again from run to run in the same memory, where the heap would fault in fresh pages
// every time.
using PlanarBuffer = std::vector<float, RuntimeArenaAllocator<float>>;

// Planar float input for a model: all of channel 0 row by row, then channel 1, then
// channel 2, each byte v becoming v * norm[c] - norm[c] * mean[c]. The image's own channel
// order is kept (blue, green, red for decoded images).
PlanarBuffer toPlanarNormalized(const cv::Mat &image, const float mean[3], const float norm[3]);
