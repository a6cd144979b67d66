// Writes a flat progressive JPEG whose one AC scan stands COPIES times
// (tests/support/RepeatedScanJpeg.h): the picture that holds a JPEG decoder for as long as its
// copies are many, for the benchmarks that measure how a build copes with it.
//
// Usage: repeated_scan_jpeg OUT WIDTH HEIGHT COPIES   (run with QT_QPA_PLATFORM=offscreen)
#include "tests/support/RepeatedScanJpeg.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT COPIES\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QByteArray jpeg =
        repeatedscan::flatJpegWithRepeatedScan(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (jpeg.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
