#include "documents/BudgetedDevice.h"

#include <algorithm>

namespace {

// The piece between two looks at the budget: a decoder that asks for all of its data at once
// (WebP's) still has it looked at as that is read.
constexpr qint64 kMostPerRead = 64 * 1024;

}  // namespace

BudgetedDevice::BudgetedDevice(QIODevice *device, int seconds, std::function<bool()> stop,
                               std::function<qint64()> clock)
    : device_(device), seconds_(seconds), stop_(std::move(stop)), clock_(std::move(clock))
{
    steady_.start();
    started_ = now();
    // Unbuffered: each read of the decoder is a read here, looked at as it comes.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (!device_->isSequential())
        QIODevice::seek(device_->pos());
}

qint64 BudgetedDevice::now() const
{
    return clock_ ? clock_() : steady_.elapsed();
}

bool BudgetedDevice::spent()
{
    if (end_ != End::None)
        return true;
    if (stop_ && stop_())
        end_ = End::Stopped;
    else if (seconds_ > 0 && now() - started_ > qint64(seconds_) * 1000)
        end_ = End::OutOfTime;
    return end_ != End::None;
}

bool BudgetedDevice::isSequential() const
{
    return device_->isSequential();
}

qint64 BudgetedDevice::size() const
{
    return device_->size();
}

bool BudgetedDevice::seek(qint64 pos)
{
    return device_->seek(pos) && QIODevice::seek(pos);
}

qint64 BudgetedDevice::readData(char *data, qint64 maxSize)
{
    if (!device_->isSequential() && device_->pos() != pos() && !device_->seek(pos()))
        return -1;
    // Whole, as asked for (some decoders take a short read for the end of the data), with
    // the budget looked at between pieces.
    qint64 total = 0;
    while (total < maxSize) {
        if (spent())
            return total > 0 ? total : -1;
        const qint64 n = device_->read(data + total, std::min(maxSize - total, kMostPerRead));
        if (n <= 0)
            return total > 0 ? total : n;
        total += n;
    }
    return total;
}

qint64 BudgetedDevice::writeData(const char *, qint64)
{
    return -1;
}
