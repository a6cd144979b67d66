#pragma once
// Pictures for the sticker tests: a background without red whose every pixel differs from its
// neighbours, so annotation strokes and mosaic cells can be told from the picture.
#include <QImage>
#include <QPixmap>
#include <QRect>

inline QPixmap pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(20 + (x * 7 + y) % 90, 60 + (x + y * 3) % 150, 120 + (x * y) % 130));
    return QPixmap::fromImage(image);
}

inline QImage rgb(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

inline int redCount(const QImage &image, const QRect &area)
{
    int n = 0;
    const QRect a = area & image.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            n += isRed(image.pixel(x, y));
    return n;
}
