#pragma once
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QtGlobal>
#include <vector>

class QIODevice;

// Pictures reach the engine as BMP bytes, and transparent areas count as white: the engine
// would otherwise see whatever colour the transparent pixels happen to hold.

std::vector<unsigned char> imageToBmpOnWhite(const QImage &image);
std::vector<unsigned char> pixmapToBmpOnWhite(const QPixmap &pixmap);
// BMP bytes of a picture as it stands (for pages the renderer already painted on white).
std::vector<unsigned char> imageToBmp(const QImage &image);
QByteArray imageToPng(const QImage &image);

// The most pixels a picture given to the program may have. A PNG of about a megabyte can
// declare 20000 x 20000 pixels, which decode to gigabytes before anything could look at them.
// An A1 page scanned at 300 dpi (70 million pixels) still fits. The HTTP service refuses
// uploads over the same limit.
constexpr qint64 kMaxImagePixels = 80000000;
// The text callers report such a refusal with.
constexpr const char *kImageTooLargeText = "image too large (more than 80 million pixels)";

struct ImageRead {
    enum Status { Ok, TooLarge, Undecodable };
    Status status = Undecodable;
    QImage image;        // set when Ok
    QSize size;          // the size the header declares (or the decoded one), when known
    // Pictures in the file (pages of a TIFF, frames of an animated GIF or WebP), as its header
    // tells; only the first is decoded.
    int imageCount = 1;
    bool animation = false;
};

// Decodes a picture from the device, refusing it from its header when it has more than
// maxPixels pixels; a format whose header does not tell is checked once decoded. No
// orientation tag is applied.
ImageRead readImageWithin(QIODevice *device, qint64 maxPixels = kMaxImagePixels);
