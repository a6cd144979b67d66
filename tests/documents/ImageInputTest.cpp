// What the engine is handed for a picture: the picture on white, in the one pixel layout the
// engine reads in place. Checked against what OpenCV, the engine's own decoder, made of the
// picture's BMP file when pictures still reached the engine that way.
#include "documents/ImageInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QTemporaryDir>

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
        {"ARGB32", QImage::Format_ARGB32},
        {"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied},
        {"RGB32", QImage::Format_RGB32},
        {"RGB888", QImage::Format_RGB888},
        {"BGR888", QImage::Format_BGR888},
        {"RGBA8888", QImage::Format_RGBA8888},
        {"RGB16", QImage::Format_RGB16},
        {"Grayscale8", QImage::Format_Grayscale8},
        {"Indexed8", QImage::Format_Indexed8},
        {"Mono", QImage::Format_Mono},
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

ImageRead readBytes(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readImageWithin(&buffer);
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
    return QByteArray::fromHex("474946383961010001008000000000" "00ffffff21f90401000000002c00000000010001000002024401003b");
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
                                 " width='67' height='41'><image xlink:href='" + secret.toUtf8()
                                 + "' width='67' height='41'/></svg>";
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

} // namespace
