#pragma once
#include <QByteArray>
#include <QIODevice>

// Reading a picture file's own structures from a device that a picture reader also reads:
// where the reader left the device is kept, and records are read from any offset.

// Puts the device back where it was, for its reader to go on from there.
class PositionKept {
public:
    explicit PositionKept(QIODevice *device) : device_(device), at_(device->pos()) {}
    ~PositionKept() { device_->seek(at_); }
    PositionKept(const PositionKept &) = delete;
    PositionKept &operator=(const PositionKept &) = delete;

private:
    QIODevice *device_;
    qint64 at_;
};

// Up to n bytes from offset (fewer where the data ends).
inline QByteArray bytesAt(QIODevice *device, qint64 offset, qint64 n)
{
    if (offset < 0 || !device->seek(offset))
        return QByteArray();
    return device->read(n);
}

inline quint32 le16(const QByteArray &b, int at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8;
}

inline quint32 le32(const QByteArray &b, int at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

// The device read forwards from an offset, a piece at a time: the structures walked this way
// are many small records (a GIF's sub-blocks, run-length codes).
class ForwardReader {
public:
    ForwardReader(QIODevice *device, qint64 from) : device_(device), next_(from) {}
    // The next byte, or -1 where the data ends.
    int byte()
    {
        if (at_ == piece_.size() && !fill())
            return -1;
        return uchar(piece_[at_++]);
    }
    // The next n bytes into out; false where the data ends before them.
    bool bytes(uchar *out, int n)
    {
        for (int i = 0; i < n; ++i) {
            const int b = byte();
            if (b < 0)
                return false;
            out[i] = uchar(b);
        }
        return true;
    }
    // Passes n bytes; false where the data ends before them.
    bool skip(qint64 n)
    {
        const qint64 buffered = piece_.size() - at_;
        if (n <= buffered) {
            at_ += int(n);
            return true;
        }
        next_ += n - buffered;
        piece_.clear();
        at_ = 0;
        return next_ <= device_->size();
    }

private:
    bool fill()
    {
        piece_ = bytesAt(device_, next_, 1 << 16);
        at_ = 0;
        next_ += piece_.size();
        return !piece_.isEmpty();
    }

    QIODevice *device_;
    qint64 next_;
    QByteArray piece_;
    int at_ = 0;
};
