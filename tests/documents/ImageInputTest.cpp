// Handing the engine a picture's pixels must give it exactly the image that decoding the
// picture's BMP file gave it.
#include "documents/ImageInput.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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

// What the engine decodes from the BMP bytes, and what it takes from the pixels.
cv::Mat decodedBmp(const QImage &image)
{
    return cv::imdecode(imageToBmpOnWhite(image), cv::IMREAD_COLOR);
}

cv::Mat fromPixels(const QImage &image)
{
    const QImage pixels = imageOnWhite(image);
    EXPECT_EQ(pixels.format(), QImage::Format_RGB32);
    const cv::Mat bgrx(pixels.height(), pixels.width(), CV_8UC4, const_cast<uchar *>(pixels.constBits()),
                       static_cast<size_t>(pixels.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(bgrx, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

TEST(ImageInput, PixelsAreWhatTheBmpDecodesTo)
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
        const cv::Mat expected = decodedBmp(image);
        ASSERT_FALSE(expected.empty());
        const cv::Mat got = fromPixels(image);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    }
}

TEST(ImageInput, AnOpaque32BitPictureIsSharedNotCopied)
{
    const QImage image = sample().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(imageOnWhite(image).constBits(), image.constBits());
}

} // namespace
