// What reading a picture within the limits costs beyond decoding it: Qt's reader alone beside
// readImageWithin (the header and structure checks, then the same decode), per format, on
// pictures of a phone camera's size. A JPEG is decoded by the program's own reader (libjpeg,
// whose progress reports let a stop end it), which also tells a scan cut short, after its scans
// are counted; the others walk records (a GIF's blocks, a BMP's rows).
//
// Usage: picture_checks_bench [--runs N]   (default 5; the median run is printed)
#include "documents/ImageInput.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A photograph's worth of detail: gradients with noise, so that JPEG keeps much of it.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 1;
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = qRgb((x * 255 / width + (state >> 28)) & 255, (y * 255 / height + (state >> 26 & 15)) & 255,
                          ((x ^ y) & 255));
        }
    }
    return image;
}

QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

double medianMs(int runs, const std::function<void()> &read)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        read();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
            return 2;
        }
    }
    QGuiApplication app(argc, argv);
    const QImage photo = photoLike(4000, 3000);
    const struct {
        const char *what;
        QByteArray bytes;
    } files[] = {
        {"JPEG 4000 x 3000", encoded(photo, "jpeg")}, {"progressive JPEG 4000 x 3000", encoded(photo, "jpeg", true)},
        {"BMP 4000 x 3000", encoded(photo, "bmp")},   {"PNG 4000 x 3000", encoded(photo, "png")},
        {"TIFF 4000 x 3000", encoded(photo, "tiff")},
    };
    std::printf("%-30s %10s %12s %18s %8s\n", "picture", "bytes", "Qt alone ms", "readImageWithin ms", "added");
    for (const auto &f : files) {
        QByteArray bytes = f.bytes;
        const double alone = medianMs(runs, [&] {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(false);
            if (reader.read().isNull())
                std::fprintf(stderr, "%s: Qt read nothing\n", f.what);
        });
        const double within = medianMs(runs, [&] {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            if (readImageWithin(&buffer).status != ImageRead::Ok)
                std::fprintf(stderr, "%s: not read\n", f.what);
        });
        std::printf("%-30s %10d %12.1f %18.1f %7.0f%%\n", f.what, int(bytes.size()), alone, within,
                    100.0 * (within - alone) / alone);
    }
    return 0;
}
