/*
 * Wraps SVG elements in one fixed 24 x 24 stroked template and renders the result once into a
 * transparent 32 x 32 pixmap.
 */
#include "mainwindow/view/LineIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace lineicons {

QString markup(const char *body)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                          "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"%1\" stroke-width=\"1.6\" "
                          "stroke-linecap=\"round\" stroke-linejoin=\"round\">%2</svg>")
        .arg(QStringLiteral("#5B9BD5"), QString::fromUtf8(body));
}

QIcon icon(const QString &markup)
{
    QSvgRenderer renderer(markup.toUtf8());
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // With no bounds given, the drawing fills the pixmap, so the 24-unit viewBox is scaled to 32
    // pixels.
    renderer.render(&painter);
    // Painting must end before the pixmap is handed to the icon.
    painter.end();
    return QIcon(pixmap);
}

}  // namespace lineicons
