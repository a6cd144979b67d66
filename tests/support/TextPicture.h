#pragma once
// Large dark text on white, centred: a picture whose text the engine must read back.
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

inline QImage textPicture(const QString &text, int width = 420, int height = 110)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(height / 2);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}
