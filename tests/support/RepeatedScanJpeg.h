#pragma once
// A progressive JPEG whose one AC scan stands many times over: each copy is decoded again over
// the whole picture, so a file of a few hundred kilobytes holds a decoder for as long as its
// copies are many. Written from the segments of a progressive JPEG that Qt's writer makes:
// the encoder itself refuses such a scan script.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QVector>

namespace repeatedscan {

// Where each segment of a JPEG starts (its 0xFF marker), and where the coded data of a scan
// ends: from a start of scan on, a marker is an 0xFF followed by neither 0x00 (a stuffed
// byte) nor a restart marker.
struct Segment {
    int start = 0;
    int end = 0;  // one past the segment, its coded data included
    uchar code = 0;
};

inline QVector<Segment> segmentsOf(const QByteArray &jpeg)
{
    QVector<Segment> segments;
    int at = 2;  // after the start of image
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xFF) {
        Segment s;
        s.start = at;
        s.code = uchar(jpeg[at + 1]);
        if (s.code == 0xD9) {
            s.end = at + 2;
            segments.append(s);
            break;
        }
        int end = at + 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
        if (s.code == 0xDA) {
            while (end + 1 < jpeg.size()) {
                const uchar next = uchar(jpeg[end + 1]);
                if (uchar(jpeg[end]) == 0xFF && next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                    break;
                ++end;
            }
        }
        s.end = end;
        segments.append(s);
        at = end;
    }
    return segments;
}

// The picture as a progressive JPEG, as Qt's writer makes it.
inline QByteArray progressiveJpeg(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(90);
    return writer.write(picture) ? bytes : QByteArray();
}

// A progressive JPEG with its first AC scan (and the table segments just before it) standing
// copies times in all.
inline QByteArray withRepeatedScan(const QByteArray &progressive, int copies)
{
    const QVector<Segment> segments = segmentsOf(progressive);
    for (int i = 0; i < segments.size(); ++i) {
        const Segment &s = segments[i];
        // A scan whose spectral selection starts above 0 is an AC scan.
        if (s.code != 0xDA || s.start + 5 >= progressive.size())
            continue;
        const int components = uchar(progressive[s.start + 4]);
        const int spectralStart = uchar(progressive[s.start + 5 + 2 * components]);
        if (spectralStart == 0)
            continue;
        // The tables the scan is coded with stand right before it.
        int from = s.start;
        for (int j = i - 1; j >= 0 && segments[j].code == 0xC4; --j)
            from = segments[j].start;
        const QByteArray scan = progressive.mid(from, s.end - from);
        QByteArray out = progressive.left(s.end);
        out.reserve(out.size() + scan.size() * (copies - 1) + (progressive.size() - s.end));
        for (int n = 1; n < copies; ++n)
            out += scan;
        out += progressive.mid(s.end);
        return out;
    }
    return QByteArray();
}

// The JPEG with its frame header saying width x height: what a decoder and the checks before
// it take the picture's size to be, whatever its data holds.
inline QByteArray withClaimedSize(QByteArray jpeg, int width, int height)
{
    for (const Segment &s : segmentsOf(jpeg)) {
        if (s.code >= 0xC0 && s.code <= 0xC2) {
            jpeg[s.start + 5] = char(height >> 8);
            jpeg[s.start + 6] = char(height & 0xFF);
            jpeg[s.start + 7] = char(width >> 8);
            jpeg[s.start + 8] = char(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// The JPEG with bytes put in before its first start of scan.
inline QByteArray withBeforeFirstScan(const QByteArray &jpeg, const QByteArray &bytes)
{
    for (const Segment &s : segmentsOf(jpeg))
        if (s.code == 0xDA)
            return jpeg.left(s.start) + bytes + jpeg.mid(s.start);
    return QByteArray();
}

// A flat picture of width x height as a progressive JPEG with one scan standing copies times:
// its scans carry almost nothing, and the decoder's work is all in going over the picture,
// copies times.
inline QByteArray flatJpegWithRepeatedScan(int width, int height, int copies)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return withRepeatedScan(progressiveJpeg(picture), copies);
}

}  // namespace repeatedscan
