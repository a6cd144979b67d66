#pragma once
#include <QIcon>
#include <QString>

// The program's line icons: SVG drawings in one stroke colour, rendered for the tray and menus.
namespace lineicons {

// The markup of a 24 x 24 line drawing whose content is body (SVG elements, UTF-8).
QString markup(const char *body);
// A 32 x 32 icon drawn from the markup on a transparent background.
QIcon icon(const QString &markup);

}  // namespace lineicons
