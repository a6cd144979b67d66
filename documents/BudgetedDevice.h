#pragma once
#include <QElapsedTimer>
#include <QIODevice>

#include <functional>

// A picture's data as its decoder reads it, given out only while the decoding is within its
// time and no stop was asked for. The decoders (Qt's readers over libjpeg, libpng, libtiff,
// ..., and the program's own) take their data from the device a few kilobytes at a time as
// they go, so the time and the stop are looked at all through a decode: once either says so,
// every further read fails, which each decoder takes as the end of its data, and it ends
// within a read of that. What it gives then is not the picture: ended() says why.
//
// Reads, seeks and the size pass to the device underneath, whose position this one keeps.
class BudgetedDevice : public QIODevice {
public:
    enum class End { None, OutOfTime, Stopped };

    // seconds: how long reading may go on (0: no limit); stop: asked at each read; clock:
    // milliseconds from any fixed point (a steady clock when empty).
    BudgetedDevice(QIODevice *device, int seconds, std::function<bool()> stop, std::function<qint64()> clock);

    // Why reads failed, if they did.
    End ended() const { return end_; }
    // Whether the time is up or a stop was asked for (from then on every read fails): for a
    // decoder that can be ended between its reads.
    bool spent();

    bool isSequential() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    qint64 now() const;

    QIODevice *device_;
    int seconds_;
    std::function<bool()> stop_;
    std::function<qint64()> clock_;
    QElapsedTimer steady_;
    qint64 started_ = 0;
    End end_ = End::None;
};
