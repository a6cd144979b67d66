/*
 * Counts bytes held against a limit through move-only shares, which subtract their bytes from a
 * counter shared with the budget when reset.
 */
#include "http/BodyBudget.h"

#include <utility>

// The source is left with no counter and zero bytes, so it can never give the same bytes back
// twice.
BodyBudget::Share::Share(Share &&other) noexcept
    : held_(std::move(other.held_)), bytes_(std::exchange(other.bytes_, 0))
{
}

BodyBudget::Share &BodyBudget::Share::operator=(Share &&other) noexcept
{
    if (this != &other) {
        reset();
        held_ = std::move(other.held_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void BodyBudget::Share::reset()
{
    if (held_)
        *held_ -= bytes_;
    held_.reset();
    bytes_ = 0;
}

bool BodyBudget::take(qint64 bytes, Share &share)
{
    // With a limit of 100 and 70 held, 30 bytes fit and 31 are refused.
    if (bytes < 0 || bytes > limit_ - *held_)
        return false;
    *held_ += bytes;
    share = Share(held_, bytes);
    return true;
}
