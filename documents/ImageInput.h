#pragma once
#include "documents/ImageRead.h"
#include "engine/PixelView.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <stdexcept>
#include <string>

class QIODevice;

// The most pixels a picture given to the program may have, and the most a PDF page is
// rendered with. A PNG of about a megabyte can declare 20000 x 20000 pixels, which decode to
// gigabytes before anything could look at them. An A1 page scanned at 300 dpi (70 million
// pixels) still fits.
constexpr qint64 kMaxImagePixels = 80000000;
static_assert(kMaxImagePixels % 1000000 == 0, "the refusal names the limit in millions");

// The text callers report a picture over the limit with:
// "image too large (more than 80 million pixels)".
std::string imageTooLargeText();

// A picture over kMaxImagePixels, refused before the engine sees it.
struct ImageTooLarge : std::runtime_error {
    ImageTooLarge() : std::runtime_error(imageTooLargeText()) {}
};

// What the engine reads of a decoded picture: transparent areas made white (the engine would
// otherwise see whatever colour the transparent pixels happen to hold) and the pixels in the
// one layout the engine reads in place, without an image file between.
class EngineInput {
public:
    EngineInput() = default;
    bool isNull() const { return image_.isNull(); }
    // The opaque picture the engine reads (QImage::Format_RGB32): also the picture to save,
    // show or put on a searchable PDF page, so that they show what was recognised.
    const QImage &image() const { return image_; }
    // The engine's view of image(); valid while this object lives and is not changed.
    PixelView pixels() const;

private:
    friend EngineInput engineInput(const QImage &picture);
    QImage image_;
};

// The one way from a decoded picture to the engine. A picture that is already 32-bit and
// opaque is shared, not copied. Throws ImageTooLarge over kMaxImagePixels; a null picture
// gives a null input (which the engine reads as no text).
EngineInput engineInput(const QImage &picture);

// The picture without an alpha channel: transparent areas become white.
QImage flattenOnWhite(const QImage &image);

// PNG bytes of a picture: the page image of a searchable PDF, and what the AI service is sent.
QByteArray imageToPng(const QImage &image);

// The picture formats the program reads, by the names Qt's image reader gives them: PNG,
// JPEG, BMP, GIF, WebP, TIFF, ICO, TGA, WBMP and PBM/PGM/PPM. Every one of them is pixels and
// nothing else. SVG is left out on purpose: a drawing can name other files (an <image> of
// /home/me/photo.png, a FIFO that blocks the reader) and the decoder would open them, so a
// web page that posts one could read the user's pictures through the service.
bool isReadableImageFormat(const QByteArray &format);

// The longest a picture may take to decode, as a PDF page may take to draw: the decoders'
// work grows with the pixels and, for a JPEG, with its scans (both bounded before decoding
// starts), but a decoder's pace on a busy machine or a way to make one run long that the
// checks before decoding do not foresee is bounded here. An 80-million-pixel picture decodes
// in a few seconds.
constexpr int kPictureDecodeSeconds = 30;
// "decoding the picture took longer than 30 seconds"
std::string pictureDecodeTimeText(int seconds = kPictureDecodeSeconds);

// What bounds the decoding of one picture besides its pixels: its time, and a stop from
// outside (a stop signal, the service stopping or its client leaving, the window closing).
// Both are looked at all through the decoding, as the decoder reads its data.
struct DecodeBudget {
    int seconds = kPictureDecodeSeconds;  // 0: no limit
    std::function<bool()> stop;           // true ends the decoding (ImageRead::Stopped)
    std::function<qint64()> clock;        // milliseconds from any fixed point; steady when empty
};

// Whether the bytes begin as a picture in one of the formats above, told from their content as
// readImageWithin tells it; nothing is decoded (a look at a few bytes, for the GUI thread).
bool holdsReadablePicture(const QByteArray &bytes);
// The same for the file at path, from the first bytes of it the readers look at.
bool fileHoldsReadablePicture(const QString &path);

// Decodes a picture from the device, the format taken from its content (only the formats
// above: anything else is Undecodable), refusing it before it is decoded when the picture
// that would be decoded has more than maxPixels pixels (for an icon, the picture inside it;
// for a GIF, its whole logical screen); a format whose header does not tell is checked once
// decoded. A picture whose data ends before the picture does is refused (Undecodable, with
// the problem) rather than read as the part that arrived. A JPEG with more scans than its size
// allows (engine/JpegScans.h) is refused before it is decoded, and a decoding that runs out of
// the budget's time, or that its stop ends, gives no picture (OverBudget with the time's
// text, or Stopped). No orientation tag is applied.
ImageRead readImageWithin(QIODevice *device, qint64 maxPixels = kMaxImagePixels, const DecodeBudget &budget = {});
