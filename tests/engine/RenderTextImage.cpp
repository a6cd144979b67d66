// Renders lines of UTF-8 text black on white into a PNG with the installed CJK font.
// Used to (re)make the recognition fixtures:
//   render_text_image OUT.png TEXT.txt FONT_PX [WIDTH HEIGHT [LINE_SPACING_PERCENT]]
// Without WIDTH/HEIGHT the image is just large enough for the text and a margin; lines are
// 170 % of the font height apart unless given.
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4 && argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: %s OUT.png TEXT.txt FONT_PX [WIDTH HEIGHT [LINE_SPACING_PERCENT]]\n", argv[0]);
        return 2;
    }
    QFile textFile(QString::fromLocal8Bit(argv[2]));
    if (!textFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const QStringList lines = QString::fromUtf8(textFile.readAll()).split('\n');
    const int fontPx = QString(argv[3]).toInt();

    QFont font("Noto Sans CJK SC");
    font.setPixelSize(fontPx);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(font);
    const int spacing = argc == 7 ? QString(argv[6]).toInt() : 170;
    const int lineHeight = metrics.height() * spacing / 100;
    const int margin = fontPx * 2;

    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    width += 2 * margin;
    int height = lineHeight * lines.size() + 2 * margin;
    if (argc >= 6) {
        width = QString(argv[4]).toInt();
        height = QString(argv[5]).toInt();
    }

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    int y = margin + metrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(margin, y, line);
        y += lineHeight;
    }
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
