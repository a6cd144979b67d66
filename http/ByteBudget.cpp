/*
 * Does the budget's counting: take and takeAnyway add to the shared counter and hand out a share
 * that records the bytes, and resetting or overwriting a share subtracts them again.
 */
#include "http/ByteBudget.h"

#include <utility>

ByteBudget::Share::Share(Share &&other) noexcept : held_(std::move(other.held_)), bytes_(std::exchange(other.bytes_, 0))
{}

ByteBudget::Share &ByteBudget::Share::operator=(Share &&other) noexcept
{
    if (this != &other) {
        // The old share is released first, so reassigning a share keeps the counter right, as
        // take's assignment relies on.
        reset();
        held_ = std::move(other.held_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void ByteBudget::Share::reset()
{
    if (held_)
        *held_ -= bytes_;
    held_.reset();
    bytes_ = 0;
}

bool ByteBudget::take(qint64 bytes, Share &share)
{
    if (bytes < 0 || bytes > limit_ - *held_)
        return false;
    *held_ += bytes;
    share = Share(held_, bytes);
    return true;
}

// There is no limit check, so held may pass the limit. Take then refuses any amount, even zero,
// until shares go back.
void ByteBudget::takeAnyway(qint64 bytes, Share &share)
{
    *held_ += bytes;
    share = Share(held_, bytes);
}
