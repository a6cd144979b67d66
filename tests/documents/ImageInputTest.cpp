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

} // namespace
