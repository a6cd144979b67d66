#pragma once
// Whether a combo box or a spin box shows its arrows as drawn on screen: the widget is
// rendered and its button strip at the right edge is looked at. An arrow is a small dark
// glyph; a style sheet that gives the box a border of its own but no arrow leaves the strip
// blank, and one that squeezes the buttons into the padding leaves two glyphs a pixel or two
// high.
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>

namespace drawnarrows {

// The rows and columns of the dark pixels inside area of the rendered widget (its frame of
// two pixels left out).
inline QRect darkBounds(const QImage &shot, QRect area)
{
    area = area.intersected(shot.rect().adjusted(2, 2, -2, -2));
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(shot.pixel(x, y)) < 140)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

inline QImage rendered(QWidget *widget)
{
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The strip of the drop-down arrow (the last 20 pixels) holds a glyph at least 3 pixels tall.
inline bool comboShowsArrow(QWidget *combo)
{
    const QImage shot = rendered(combo);
    const QRect glyph = darkBounds(shot, QRect(shot.width() - 20, 0, 20, shot.height()));
    return glyph.height() >= 3 && glyph.width() >= 5;
}

// The up and down buttons each hold a glyph at least 3 pixels tall, one above the other.
inline bool spinShowsArrows(QWidget *spin)
{
    const QImage shot = rendered(spin);
    const int half = shot.height() / 2;
    const QRect up = darkBounds(shot, QRect(shot.width() - 20, 0, 20, half));
    const QRect down = darkBounds(shot, QRect(shot.width() - 20, half, 20, shot.height() - half));
    return up.height() >= 3 && down.height() >= 3 && std::min(up.width(), down.width()) >= 5;
}

}  // namespace drawnarrows
