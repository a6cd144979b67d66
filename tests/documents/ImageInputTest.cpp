// What the engine is handed for a picture: the picture on white, in the one pixel layout the
// engine reads in place. Checked against what OpenCV, the engine's own decoder, made of the
// picture's BMP file when pictures still reached the engine that way.
#include "documents/ImageInput.h"
#include "engine/JpegScans.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QImageWriter>
#include <QTemporaryDir>

#include "tests/support/HandMadePictures.h"
#include "tests/support/RepeatedScanJpeg.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// A picture with edges, colours, a gradient and half-transparent parts.
QImage sample()
{
    QImage image(67, 41, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (int x = 0; x < image.width(); ++x)
        p.fillRect(x, 0, 1, 20, QColor::fromHsv((x * 5) % 360, 200, 50 + x * 3));
    p.setPen(QColor(20, 30, 40));
    p.drawText(QRect(0, 18, 67, 23), Qt::AlignCenter, "Ab 字");
    p.fillRect(40, 25, 20, 10, QColor(200, 10, 10, 90));
    return image;
}

cv::Mat decodedBmpOnWhite(const QImage &image)
{
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    flattenOnWhite(image).save(&buffer, "BMP");
    return cv::imdecode(std::vector<uchar>(bmp.begin(), bmp.end()), cv::IMREAD_COLOR);
}

cv::Mat engineReads(const EngineInput &input)
{
    const PixelView v = input.pixels();
    EXPECT_TRUE(v.valid());
    const cv::Mat bgrx(v.height, v.width, CV_8UC4, const_cast<uchar *>(v.bgrx), v.bytesPerLine);
    cv::Mat bgr;
    cv::cvtColor(bgrx, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

TEST(ImageInput, PixelsAreWhatTheBmpOnWhiteDecodesTo)
{
    const QImage base = sample();
    const struct {
        const char *name;
        QImage::Format format;
    } formats[] = {
        {"ARGB32", QImage::Format_ARGB32},     {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied},
        {"RGB32", QImage::Format_RGB32},       {"RGB888", QImage::Format_RGB888},
        {"BGR888", QImage::Format_BGR888},     {"RGBA8888", QImage::Format_RGBA8888},
        {"RGB16", QImage::Format_RGB16},       {"Grayscale8", QImage::Format_Grayscale8},
        {"Indexed8", QImage::Format_Indexed8}, {"Mono", QImage::Format_Mono},
    };
    for (const auto &f : formats) {
        SCOPED_TRACE(f.name);
        const QImage image = base.convertToFormat(f.format);
        const cv::Mat expected = decodedBmpOnWhite(image);
        ASSERT_FALSE(expected.empty());
        const EngineInput input = engineInput(image);
        EXPECT_EQ(input.image().format(), QImage::Format_RGB32);
        const cv::Mat got = engineReads(input);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    }
}

TEST(ImageInput, AnOpaque32BitPictureIsSharedNotCopied)
{
    const QImage image = sample().convertToFormat(QImage::Format_RGB32);
    const EngineInput input = engineInput(image);
    EXPECT_EQ(input.pixels().bgrx, image.constBits());
}

TEST(ImageInput, NoPictureGivesNoPixels)
{
    const EngineInput input = engineInput(QImage());
    EXPECT_TRUE(input.isNull());
    EXPECT_FALSE(input.pixels().valid());
}

// Checked from the size alone, before anything is converted: the picture here is a one-bit
// one of ten megabytes whose 32-bit copy would take 320.
TEST(ImageInput, PicturesOverThePixelLimitAreRefused)
{
    EXPECT_EQ(imageTooLargeText(), "image too large (more than 80 million pixels)");
    const QImage tooLarge(8945, 8945, QImage::Format_Mono);  // 80,013,025 pixels
    ASSERT_FALSE(tooLarge.isNull());
    try {
        engineInput(tooLarge);
        ADD_FAILURE() << "a picture over the limit was accepted";
    } catch (const ImageTooLarge &e) {
        EXPECT_STREQ(e.what(), "image too large (more than 80 million pixels)");
    }
    // A line of the limit's length stays well within it.
    EXPECT_FALSE(engineInput(QImage(8945, 1, QImage::Format_Mono)).isNull());
}

TEST(ImageInput, FlattenOnWhite)
{
    QImage rgb(4, 4, QImage::Format_RGB32);
    rgb.fill(Qt::blue);
    const QImage same = flattenOnWhite(rgb);
    EXPECT_EQ(same, rgb);
    EXPECT_FALSE(same.hasAlphaChannel());

    QImage argb(4, 4, QImage::Format_ARGB32);
    argb.fill(Qt::transparent);
    argb.setPixel(1, 1, qRgba(255, 0, 0, 255));
    argb.setPixel(2, 2, qRgba(0, 0, 0, 128));
    const QImage flat = flattenOnWhite(argb);
    EXPECT_FALSE(flat.hasAlphaChannel());
    EXPECT_EQ(flat.size(), argb.size());
    EXPECT_EQ(flat.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(flat.pixel(1, 1), qRgb(255, 0, 0));
    const QColor half(flat.pixel(2, 2));
    for (int channel : {half.red(), half.green(), half.blue()})
        EXPECT_NEAR(channel, 127, 2);
}

ImageRead readBytes(QByteArray bytes, const DecodeBudget &budget = {})
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readImageWithin(&buffer, kMaxImagePixels, budget);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// Formats Qt reads but cannot write, made by hand: a 1 x 1 GIF and a 3 x 2 TGA.
QByteArray tinyGif()
{
    return QByteArray::fromHex("474946383961010001008000000000"
                               "00ffffff21f90401000000002c00000000010001000002024401003b");
}

QByteArray tinyTga()
{
    // With a one-byte ID: a TGA that starts 00 00 02 00 reads as a cursor to Qt's detection.
    QByteArray tga = QByteArray::fromHex("01000200000000000000000003000200182041");
    tga += QByteArray(3 * 2 * 3, '\x40');
    // Qt reads only TGA 2.0 files, which end in this footer.
    tga += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
    return tga;
}

TEST(ImageInput, PicturesAreReadInFormatsThatHoldPixelsAlone)
{
    const QImage picture = sample().convertToFormat(QImage::Format_RGB32);
    for (const char *format : {"png", "jpeg", "bmp", "tiff", "webp", "ico", "wbmp", "pbm", "pgm", "ppm"}) {
        const ImageRead read = readBytes(encoded(picture, format));
        EXPECT_EQ(read.status, ImageRead::Ok) << format;
        EXPECT_EQ(read.image.size(), picture.size()) << format;
    }
    EXPECT_EQ(readBytes(tinyGif()).status, ImageRead::Ok);
    // JPEG is decoded by the program itself (a decoding that can be stopped anywhere): to the
    // same pixels as Qt's reader, grey as grey.
    for (const QImage &jpeg : {picture, picture.convertToFormat(QImage::Format_Grayscale8)}) {
        for (const QByteArray &bytes : {encoded(jpeg, "jpeg"), repeatedscan::progressiveJpeg(jpeg)}) {
            const ImageRead read = readBytes(bytes);
            ASSERT_EQ(read.status, ImageRead::Ok);
            EXPECT_EQ(read.image, QImage::fromData(bytes, "JPEG"));
        }
    }
    const ImageRead tga = readBytes(tinyTga());
    EXPECT_EQ(tga.status, ImageRead::Ok);
    EXPECT_EQ(tga.image.size(), QSize(3, 2));
}

// A drawing may name other files, which its decoder would open: an upload could read the
// user's pictures through what is recognised in them. Text formats are not read either.
TEST(ImageInput, DrawingsAndTextFormatsAreNotRead)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(sample().save(secret, "PNG"));
    const QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                               "<rect width='30' height='10' fill='black'/></svg>";
    const QByteArray reference = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'"
                                 " width='67' height='41'><image xlink:href='" +
                                 secret.toUtf8() + "' width='67' height='41'/></svg>";
    const QImage picture = sample().convertToFormat(QImage::Format_RGB32);
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"an SVG drawing", drawing},
        {"an SVG that names a local picture", reference},
        {"XPM", encoded(picture, "xpm")},
        {"XBM", encoded(picture, "xbm")},
    };
    for (const auto &c : cases) {
        const ImageRead read = readBytes(c.bytes);
        EXPECT_EQ(read.status, ImageRead::Undecodable) << c.what;
        EXPECT_TRUE(read.image.isNull()) << c.what;
    }
}

// A picture of noise: it compresses badly, so its file is mostly pixel data, far more than any
// header; and every pixel differs from its neighbours, so a reader that loses one shows.
QImage noise(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, 0xFF000000u | (state >> 8));
        }
    return image;
}

// Reads through a buffer that remembers how far into the data anything was read.
class ReachBuffer : public QBuffer {
public:
    explicit ReachBuffer(QByteArray *bytes) : QBuffer(bytes) {}
    qint64 reach = 0;

protected:
    qint64 readData(char *data, qint64 n) override
    {
        const qint64 got = QBuffer::readData(data, n);
        if (got > 0)
            reach = std::max(reach, pos() + got);
        return got;
    }
};

// An icon or cursor directory of one entry that says width x height (0 for 256) around payload.
QByteArray iconAround(const QByteArray &payload, int type, int width, int height)
{
    QByteArray out;
    handmade::putLe16(out, 0);
    handmade::putLe16(out, type);
    handmade::putLe16(out, 1);
    out.append(char(width));
    out.append(char(height));
    out.append('\0');
    out.append('\0');
    handmade::putLe16(out, 1);
    handmade::putLe16(out, 32);
    handmade::putLe32(out, quint32(payload.size()));
    handmade::putLe32(out, 6 + 16);
    return out + payload;
}

// The picture as an icon's BMP: the BMP file without its file header, the height doubled for
// the mask, and the mask (all opaque) after the colour rows.
QByteArray iconBmpOf(const QImage &picture)
{
    QByteArray dib = encoded(picture, "bmp").mid(14);
    const int height = picture.height() * 2;
    dib[8] = char(height & 0xFF);
    dib[9] = char((height >> 8) & 0xFF);
    return dib + QByteArray((picture.width() + 31) / 32 * 4 * picture.height(), '\0');
}

// A WebP of one 10 x 10 frame on a canvas of the given size, made from the still WebP Qt writes.
QByteArray animatedWebp(int canvasWidth, int canvasHeight)
{
    const QByteArray still = encoded(noise(10, 10), "webp");
    const QByteArray frameData = still.mid(12);  // the VP8/VP8L chunk, as it is
    const auto u24 = [](QByteArray &out, int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
        out.append(char((v >> 16) & 0xFF));
    };
    const auto chunk = [](const char *kind, const QByteArray &data) {
        QByteArray c(kind, 4);
        handmade::putLe32(c, quint32(data.size()));
        c += data;
        if (data.size() % 2)
            c.append('\0');
        return c;
    };
    QByteArray header(1, char(0x02));  // animation
    header += QByteArray(3, '\0');
    u24(header, canvasWidth - 1);
    u24(header, canvasHeight - 1);
    QByteArray animation;
    handmade::putLe32(animation, 0xFFFFFFFFu);
    handmade::putLe16(animation, 0);
    QByteArray frame;
    u24(frame, 0);
    u24(frame, 0);
    u24(frame, 9);
    u24(frame, 9);
    u24(frame, 100);
    frame.append('\0');
    frame += frameData;
    const QByteArray body = "WEBP" + chunk("VP8X", header) + chunk("ANIM", animation) + chunk("ANMF", frame);
    QByteArray file("RIFF");
    handmade::putLe32(file, quint32(body.size()));
    return file + body;
}

// A container is refused by the size of the picture it would decode, not by what its outer
// header says: an icon's directory entry says 16 x 16 whatever it holds, and Qt reports a GIF's
// first frame while it decodes onto the whole logical screen. The refusal comes before the
// picture inside an icon is read (a decoder that ran would have read it all; Qt's GIF reader
// reads a whole GIF to count its frames, decoded or not).
TEST(ImageInput, ContainersAreRefusedByThePictureTheyWouldDecode)
{
    const QImage big = noise(300, 300);
    const QByteArray png = encoded(big, "png");
    const struct {
        const char *what;
        QByteArray bytes;
        qint64 maxPixels;
        QSize refused;
        bool dataHeavy;  // the file is mostly the picture's data
    } cases[] = {
        {"an icon's 16 x 16 entry around a 300 x 300 PNG", iconAround(png, 1, 16, 16), 10000, {300, 300}, true},
        {"a cursor's 16 x 16 entry around a 300 x 300 PNG", iconAround(png, 2, 16, 16), 10000, {300, 300}, true},
        {"an icon's 16 x 16 entry around a 300 x 300 BMP",
         iconAround(iconBmpOf(big), 1, 16, 16),
         10000,
         {300, 300},
         true},
        {"a GIF of a 300 x 300 frame on a 4000 x 300 screen",
         handmade::gifOf(big, QSize(4000, 300)),
         500000,
         {4000, 300},
         false},
        {"a GIF of a 10 x 10 frame on a 30000 x 30000 screen",
         handmade::gifOf(noise(10, 10), QSize(30000, 30000)),
         kMaxImagePixels,
         {30000, 30000},
         false},
        {"a GIF whose screen has no size", handmade::gifOf(big, QSize(0, 0)), 10000, {300, 300}, false},
        {"a TIFF whose first page is 300 x 300", encoded(big, "tiff"), 10000, {300, 300}, false},
        {"an animated WebP on a 300 x 300 canvas", animatedWebp(300, 300), 10000, {300, 300}, false},
        {"a TGA of 300 x 300", handmade::tgaOf(big, {}), 10000, {300, 300}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes = c.bytes;
        ReachBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const ImageRead read = readImageWithin(&buffer, c.maxPixels);
        EXPECT_EQ(read.status, ImageRead::TooLarge);
        EXPECT_EQ(read.size, c.refused);
        EXPECT_TRUE(read.image.isNull());
        if (c.dataHeavy) {
            EXPECT_LT(buffer.reach, bytes.size() / 4) << "read " << buffer.reach << " of " << bytes.size() << " bytes";
        }
    }
    // Within the limit the same files are read.
    for (const QByteArray &bytes :
         {iconAround(png, 1, 16, 16), iconAround(iconBmpOf(big), 1, 16, 16), handmade::gifOf(big, QSize(4000, 300))})
        EXPECT_EQ(readBytes(bytes).status, ImageRead::Ok);
}

// Decoders that read a picture whose data stops early as if the rest were there (BMP, GIF,
// an icon's BMP, TGA) or fill it with grey (JPEG) must not hand on the part that arrived: it
// would be recognised as the whole. Each format cut at several points is refused; whole, it
// is read.
TEST(ImageInput, PicturesWhoseDataEndsEarlyAreRefused)
{
    const QImage picture = noise(64, 48);
    QImage blocks(64, 48, QImage::Format_RGB32);  // few colours: for formats with a colour table
    blocks.fill(Qt::white);
    {
        QPainter p(&blocks);
        p.fillRect(4, 4, 20, 30, Qt::black);
        p.fillRect(30, 10, 30, 8, Qt::red);
        p.fillRect(10, 36, 44, 6, Qt::blue);
    }
    const struct {
        const char *what;
        QByteArray whole;
    } files[] = {
        {"BMP", encoded(picture, "bmp")},      {"run-length coded BMP", handmade::bmpRle8Of(blocks)},
        {"GIF", handmade::gifOf(blocks)},      {"icon", encoded(picture, "ico")},
        {"TGA", handmade::tgaOf(picture, {})}, {"run-length coded TGA", handmade::tgaOf(blocks, {10, 24})},
        {"JPEG", encoded(picture, "jpeg")},    {"progressive JPEG", repeatedscan::progressiveJpeg(picture)},
        {"PNG", encoded(picture, "png")},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        const ImageRead whole = readBytes(f.whole);
        ASSERT_EQ(whole.status, ImageRead::Ok);
        EXPECT_EQ(whole.image.size(), picture.size());
        for (double kept : {0.2, 0.6, 0.95}) {
            const ImageRead cut = readBytes(f.whole.left(int(f.whole.size() * kept)));
            EXPECT_EQ(cut.status, ImageRead::Undecodable) << "kept " << kept;
            EXPECT_TRUE(cut.image.isNull()) << "kept " << kept;
        }
    }
}

// A JPEG whose scans are whole but which lacks its two-byte end marker is what every viewer
// shows in full: it is read, pixel for pixel as the whole file.
TEST(ImageInput, AJpegLackingOnlyItsEndMarkerIsRead)
{
    const QImage picture = noise(64, 48);
    for (const QByteArray &whole : {encoded(picture, "jpeg"), repeatedscan::progressiveJpeg(picture)}) {
        ASSERT_TRUE(whole.endsWith("\xFF\xD9"));
        const ImageRead read = readBytes(whole);
        const ImageRead unended = readBytes(whole.left(whole.size() - 2));
        ASSERT_EQ(unended.status, ImageRead::Ok) << unended.problem;
        EXPECT_EQ(unended.image, read.image);
    }
}

// Headers that lie about everything the structure checks read: sizes at the edge of their
// fields, offsets past the end, records cut inside. None is read, and none harms the checks
// (the sanitizer builds run this too).
TEST(ImageInput, HeadersThatLieAreRefusedWithoutHarm)
{
    const auto le32 = [](quint32 v) {
        QByteArray b;
        handmade::putLe32(b, v);
        return b;
    };
    const auto bmpHeader = [&](quint32 width, quint32 height, int bits, quint32 compression, quint32 offset) {
        QByteArray b = "BM" + le32(0) + le32(0) + le32(offset) + le32(40) + le32(width) + le32(height);
        handmade::putLe16(b, 1);
        handmade::putLe16(b, bits);
        return b + le32(compression) + QByteArray(20, '\0');
    };
    QByteArray hugeIconBmp = le32(40) + le32(0x7FFFFFFF) + le32(0xFFFFFFFE);
    handmade::putLe16(hugeIconBmp, 1);
    handmade::putLe16(hugeIconBmp, 32);
    hugeIconBmp += QByteArray(24, '\0');
    QByteArray farIcon = iconAround(encoded(noise(8, 8), "png"), 1, 8, 8);
    farIcon.replace(18, 4, le32(1u << 30));  // the picture's offset, far past the end
    QByteArray tgaHeader(18, '\0');
    tgaHeader[2] = 2;
    tgaHeader[12] = tgaHeader[13] = tgaHeader[14] = tgaHeader[15] = char(0xFF);
    tgaHeader[16] = 24;
    const QByteArray gif = handmade::gifOf(noise(20, 20));
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a BMP of 2^31 x 2^31 pixels", bmpHeader(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 54)},
        {"a run-length BMP whose data lies past its end", bmpHeader(16, 16, 8, 1, 1u << 30)},
        {"a BMP whose rows lie past its end", bmpHeader(16, 16, 24, 0, 0xFFFFFFF0u)},
        {"an icon around a BMP header of 2^31 pixels a side", iconAround(hugeIconBmp, 1, 16, 16)},
        {"an icon whose picture lies past its end", farIcon},
        {"a GIF cut inside its screen descriptor", gif.left(10)},
        {"a GIF cut inside its colour table", gif.left(100)},
        {"a GIF cut inside its frame's descriptor", gif.left(13 + 768 + 5)},
        {"a TGA header of 65535 x 65535 and nothing else", tgaHeader},
    };
    for (const auto &c : cases) {
        const ImageRead read = readBytes(c.bytes);
        EXPECT_NE(read.status, ImageRead::Ok) << c.what;
        EXPECT_TRUE(read.image.isNull()) << c.what;
    }
}

// Every kind of TGA: colour-mapped, true-colour and grey, as they are or run-length coded,
// at each pixel depth, from either corner, with or without the later format's footer. The
// first kinds begin as a cursor's directory does (00 00 02 00 ...).
TEST(ImageInput, TgaPicturesOfEveryKindAreRead)
{
    QImage picture(23, 17, QImage::Format_ARGB32);
    picture.fill(QColor(250, 240, 230));
    {
        QPainter p(&picture);
        p.fillRect(2, 1, 9, 6, QColor(200, 20, 20));
        p.fillRect(12, 3, 10, 12, QColor(20, 160, 40));
        p.fillRect(0, 10, 7, 7, QColor(16, 32, 200));
        p.fillRect(8, 14, 3, 3, QColor(0, 0, 0, 0));  // transparent
    }
    const QImage opaque = flattenOnWhite(picture).convertToFormat(QImage::Format_RGB32);
    using handmade::Tga;
    const struct {
        const char *what;
        Tga tga;
        int tolerance;  // per channel
        bool grey;
        bool alpha;
    } cases[] = {
        {"true colour 24-bit", {2, 24}, 0, false, false},
        {"true colour 24-bit, top row first", {2, 24, 0, true}, 0, false, false},
        {"true colour 24-bit, right to left", {2, 24, 0, false, true}, 0, false, false},
        {"true colour 24-bit with the footer and an identification",
         {2, 24, 0, false, false, true, "made by hand"},
         0,
         false,
         false},
        {"true colour 32-bit with alpha", {2, 32, 8}, 0, false, true},
        {"true colour 32-bit, alpha bits unused", {2, 32, 0}, 0, false, false},
        {"true colour 16-bit", {2, 16}, 8, false, false},
        {"run-length coded true colour", {10, 24}, 0, false, false},
        {"run-length coded true colour 32-bit with alpha", {10, 32, 8, true}, 0, false, true},
        {"grey", {3, 8}, 0, true, false},
        {"run-length coded grey", {11, 8}, 0, true, false},
        {"colour-mapped", {1, 8}, 0, false, false},
        {"run-length coded colour-mapped", {9, 8, 0, true}, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage source = c.alpha ? picture : opaque;
        const ImageRead read = readBytes(handmade::tgaOf(source, c.tga));
        ASSERT_EQ(read.status, ImageRead::Ok) << read.problem;
        ASSERT_EQ(read.image.size(), picture.size());
        EXPECT_EQ(read.image.hasAlphaChannel(), c.alpha);
        int worst = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb want = source.pixel(x, y), got = read.image.pixel(x, y);
                if (c.grey) {
                    worst = std::max(worst, std::abs(qGray(want) - qRed(got)));
                    continue;
                }
                for (int d : {qRed(want) - qRed(got), qGreen(want) - qGreen(got), qBlue(want) - qBlue(got),
                              qAlpha(want) - qAlpha(got)})
                    worst = std::max(worst, std::abs(d));
            }
        EXPECT_LE(worst, c.tolerance);
    }
}

}  // namespace

// A progressive JPEG may repeat a scan any number of times, and each copy is decoded again
// over the whole picture: 2 MB of them hold a decoder for minutes. One with more scans than its
// size allows is refused before anything decodes it, by what its frame header says its size
// is; one within its allowance is read.
TEST(ImageInput, AJpegWithMoreScansThanItsSizeAllowsIsRefusedBeforeItIsDecoded)
{
    const QByteArray progressive = repeatedscan::progressiveJpeg(noise(64, 48));
    ASSERT_FALSE(progressive.isEmpty());
    const struct {
        const char *what;
        QByteArray bytes;
        ImageRead::Status status;
        std::string problem;
    } cases[] = {
        {"as written", progressive, ImageRead::Ok, ""},
        {"a scan 900 times", repeatedscan::withRepeatedScan(progressive, 900), ImageRead::Ok, ""},
        {"a scan 1100 times", repeatedscan::withRepeatedScan(progressive, 1100), ImageRead::OverBudget,
         "JPEG with too many scans (more than 1000 for its size)"},
        {"a scan 50 times, saying 8000 x 8000",
         repeatedscan::withClaimedSize(repeatedscan::withRepeatedScan(progressive, 50), 8000, 8000),
         ImageRead::OverBudget, "JPEG with too many scans (more than 40 for its size)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const ImageRead read = readBytes(c.bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_EQ(read.image.isNull(), c.status != ImageRead::Ok);
    }
}

namespace {

// The picture as an arithmetic-coded JPEG, written with libjpeg (Qt's writer codes Huffman only);
// with a restart marker every restartRows rows of blocks when that is not 0.
QByteArray arithmeticJpeg(const QImage &picture, bool progressive, int restartRows = 0)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    cinfo.arith_code = TRUE;
    cinfo.restart_in_rows = restartRows;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray bytes(reinterpret_cast<const char *>(out), int(size));
    std::free(out);
    return bytes;
}

}  // namespace

// The scans are counted as libjpeg reads the markers, so nothing that libjpeg passes over hides
// the scans after it from the count: a comment or application segment whose length field is
// below 2 (libjpeg skips nothing for it), stray bytes between segments, fill bytes before a
// marker. What libjpeg stops at with an error is refused before anything decodes.
TEST(ImageInput, WhatADecoderPassesOverDoesNotHideScansFromTheCount)
{
    const QByteArray bomb = repeatedscan::withClaimedSize(
        repeatedscan::withRepeatedScan(repeatedscan::progressiveJpeg(noise(64, 48)), 50), 8000, 8000);
    ASSERT_FALSE(bomb.isEmpty());
    const std::string tooMany = "JPEG with too many scans (more than 40 for its size)";
    const std::string unreadable = "the JPEG data holds a segment a decoder stops at";
    const struct {
        const char *what;
        QByteArray before;
        ImageRead::Status status;
        std::string problem;
    } cases[] = {
        {"nothing", "", ImageRead::OverBudget, tooMany},
        {"a comment of length 0", QByteArray::fromHex("FFFE0000"), ImageRead::OverBudget, tooMany},
        {"a comment of length 1", QByteArray::fromHex("FFFE0001"), ImageRead::OverBudget, tooMany},
        {"an APP0 segment of length 0", QByteArray::fromHex("FFE00000"), ImageRead::OverBudget, tooMany},
        {"an APP1 segment of length 1", QByteArray::fromHex("FFE10001"), ImageRead::OverBudget, tooMany},
        {"a stray byte", QByteArray::fromHex("42"), ImageRead::OverBudget, tooMany},
        {"stray bytes with a stuffed 0xFF", QByteArray::fromHex("4243FF0044"), ImageRead::OverBudget, tooMany},
        {"fill bytes", QByteArray::fromHex("FFFFFF"), ImageRead::OverBudget, tooMany},
        {"a line count segment", QByteArray::fromHex("FFDC00040030"), ImageRead::OverBudget, tooMany},
        {"an unknown marker", QByteArray::fromHex("FFDF00040000"), ImageRead::Undecodable, unreadable},
        {"a second start of image", QByteArray::fromHex("FFD8"), ImageRead::Undecodable, unreadable},
        {"a second frame header", QByteArray::fromHex("FFC0000B08000800080101110000"), ImageRead::Undecodable,
         unreadable},
        {"a table of length 0", QByteArray::fromHex("FFC40000"), ImageRead::Undecodable, unreadable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray bytes = repeatedscan::withBeforeFirstScan(bomb, c.before);
        const ImageRead read = readBytes(bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_TRUE(read.image.isNull());
        // The engine's own decoder, behind the exported functions, counts the same way.
        const JpegScanCount count =
            countJpegScans(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()));
        EXPECT_TRUE(count.refused());
    }
    // The same segments before the scans of a picture within its allowance are read past.
    const QByteArray allowed = repeatedscan::withRepeatedScan(repeatedscan::progressiveJpeg(noise(64, 48)), 20);
    for (const QByteArray &before :
         {QByteArray::fromHex("FFFE0000"), QByteArray::fromHex("42"), QByteArray::fromHex("FFFFFF")}) {
        const ImageRead read = readBytes(repeatedscan::withBeforeFirstScan(allowed, before));
        EXPECT_EQ(read.status, ImageRead::Ok) << before.toHex().toStdString() << " " << read.problem;
    }
}

// The size of a JPEG is taken from its frame header: however many comment and application
// segments stand before it, the picture is read, and those segments are read through the
// budget like the rest of the data (a fake clock moving a second a look runs out of time
// within them).
TEST(ImageInput, CommentSegmentsAreReadPastWithinTheBudget)
{
    const QImage picture = noise(64, 48);
    const QByteArray plain = encoded(picture, "jpeg");
    QByteArray comments;
    for (int i = 0; i < 40; ++i)
        comments += QByteArray::fromHex("FFFEFFFF") + QByteArray(0xFFFF - 2, char('a' + i % 26));
    const QByteArray commented = plain.left(2) + comments + plain.mid(2);
    const ImageRead read = readBytes(commented);
    ASSERT_EQ(read.status, ImageRead::Ok) << read.problem;
    EXPECT_EQ(read.size, picture.size());
    EXPECT_EQ(read.image, readBytes(plain).image);

    qint64 now = 0;
    DecodeBudget budget;
    budget.seconds = 30;
    budget.clock = [&now] { return (now += 1000); };
    const ImageRead late = readBytes(commented, budget);
    EXPECT_EQ(late.status, ImageRead::OverBudget);
    EXPECT_EQ(late.problem, "decoding the picture took longer than 30 seconds");
}

// A cut JPEG is refused whatever its coding: a Huffman-coded one whose scan meets an end marker
// the file holds (cut, then closed with one), an arithmetic-coded one whose data ends (its
// decoder takes what is missing for zeros without a word) or which is closed likewise. Whole,
// or lacking only the end marker, each is read.
TEST(ImageInput, CutJpegsAreRefusedWhateverTheirCoding)
{
    // Rows of blocks enough that a cut falls before the last of them: an arithmetic scan's last
    // row may meet the next marker in good data too.
    const QImage picture = noise(64, 480);
    const QByteArray eoi = QByteArray::fromHex("FFD9");
    // An arithmetic decoder cannot tell a scan cut in its last row from one that ends as
    // encoders end them: its data must be followed by a marker, the end marker at least.
    const struct {
        const char *what;
        QByteArray whole;
        bool arithmetic;
    } files[] = {
        {"baseline", encoded(picture, "jpeg"), false},
        {"progressive", repeatedscan::progressiveJpeg(picture), false},
        {"arithmetic", arithmeticJpeg(picture, false), true},
        {"arithmetic progressive", arithmeticJpeg(picture, true), true},
        {"arithmetic with restart markers", arithmeticJpeg(picture, false, 1), true},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        ASSERT_TRUE(f.whole.endsWith(eoi));
        const ImageRead whole = readBytes(f.whole);
        ASSERT_EQ(whole.status, ImageRead::Ok) << whole.problem;
        const ImageRead unended = readBytes(f.whole.left(f.whole.size() - 2));
        if (f.arithmetic) {
            EXPECT_EQ(unended.status, ImageRead::Undecodable);
            EXPECT_EQ(unended.problem, "the JPEG data ends before the picture does");
        } else {
            EXPECT_EQ(unended.status, ImageRead::Ok) << unended.problem;
            EXPECT_EQ(unended.image, whole.image);
        }
        // Half, most, and all but the last few bytes of the last row of blocks.
        for (int kept : {f.whole.size() / 2, f.whole.size() * 4 / 5, f.whole.size() - 2 - 8}) {
            const QByteArray cut = f.whole.left(kept);
            const bool lastRow = kept == f.whole.size() - 2 - 8;
            for (const QByteArray &bytes : {cut, cut + eoi}) {
                const bool closed = bytes != cut;
                // Closed with an end marker within its last row, an arithmetic scan is as
                // good data is: there is nothing to tell it by.
                if (lastRow && closed && f.arithmetic)
                    continue;
                const ImageRead read = readBytes(bytes);
                EXPECT_EQ(read.status, ImageRead::Undecodable) << "kept " << kept << (closed ? ", closed" : "");
                EXPECT_EQ(read.problem, "the JPEG data ends before the picture does");
                EXPECT_TRUE(read.image.isNull());
            }
        }
    }
}

// A file that someone shortens while it is read (a download or a sync rewriting it) is read as
// far as it now goes: the picture's error, never a fault in the reader.
TEST(ImageInput, AFileShortenedWhileItIsReadIsThePicturesError)
{
    const QByteArray jpeg = repeatedscan::withRepeatedScan(repeatedscan::progressiveJpeg(noise(640, 480)), 20);
    QTemporaryDir dir;
    const QString path = dir.filePath("shrinking.jpg");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(jpeg);
    }
    // Shortens its own file once the reader has read the start of it.
    class ShrinkingFile : public QFile {
    public:
        using QFile::QFile;
        int reads = 0;

    protected:
        qint64 readData(char *data, qint64 maxSize) override
        {
            if (++reads == 3)
                QFile::resize(fileName(), 1000);
            return QFile::readData(data, maxSize);
        }
    };
    ShrinkingFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const ImageRead read = readImageWithin(&file, kMaxImagePixels, {});
    EXPECT_GE(file.reads, 3);
    EXPECT_EQ(QFileInfo(path).size(), 1000);
    EXPECT_NE(read.status, ImageRead::Ok);
    EXPECT_TRUE(read.image.isNull());
}

// Every decoder reads its data as it goes, and the budget is looked at as it does: a stop, or
// the picture's time running out, ends a decoding wherever it is, and what the decoder made of
// the data it had is not taken for the picture. The clock moves a second at each look, so the
// time runs out after as many looks as it has seconds, however busy the machine is.
TEST(ImageInput, AStopOrTheEndOfItsTimeEndsADecodingUnderWay)
{
    const QImage picture = noise(1200, 800);
    QImage blocks(1200, 800, QImage::Format_RGB32);  // for the GIF's colour table
    blocks.fill(Qt::white);
    {
        QPainter p(&blocks);
        for (int y = 0; y < 800; y += 16)
            p.fillRect((y * 7) % 1100, y, 90, 9, Qt::black);
    }
    const struct {
        const char *what;
        QByteArray bytes;
    } files[] = {
        {"PNG", encoded(picture, "png")},
        {"JPEG", encoded(picture, "jpeg")},
        {"progressive JPEG", repeatedscan::withRepeatedScan(repeatedscan::progressiveJpeg(picture), 20)},
        {"BMP", encoded(picture, "bmp")},
        {"TIFF", encoded(picture, "tiff")},
        {"WebP", encoded(picture, "webp")},
        {"GIF", handmade::gifOf(blocks)},
        {"TGA", handmade::tgaOf(picture, {})},
    };
    for (const auto &f : files) {
        SCOPED_TRACE(f.what);
        // How many looks a whole decoding takes.
        int looks = 0;
        DecodeBudget counted;
        counted.stop = [&looks] {
            ++looks;
            return false;
        };
        ASSERT_EQ(readBytes(f.bytes, counted).status, ImageRead::Ok);
        ASSERT_GE(looks, 4);

        int stopLooks = 0;
        DecodeBudget stopping;
        stopping.stop = [&stopLooks, looks] { return ++stopLooks > looks / 2; };
        const ImageRead stopped = readBytes(f.bytes, stopping);
        EXPECT_EQ(stopped.status, ImageRead::Stopped);
        EXPECT_TRUE(stopped.image.isNull());
        EXPECT_EQ(stopLooks, looks / 2 + 1) << "a decoding went on after its stop";

        qint64 now = 0;
        DecodeBudget timed;
        timed.seconds = looks / 2;
        timed.clock = [&now] { return now += 1000; };
        const ImageRead late = readBytes(f.bytes, timed);
        EXPECT_EQ(late.status, ImageRead::OverBudget);
        EXPECT_EQ(late.problem, "decoding the picture took longer than " + std::to_string(looks / 2) + " seconds");
        EXPECT_TRUE(late.image.isNull());
    }
}
