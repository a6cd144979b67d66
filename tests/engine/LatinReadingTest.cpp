// Latin text as pictures show it, read by the program's engine: the spaces of a blurred line,
// a Chinese line that has none, hashes and numbers of a terminal in a monospace face, every
// line of a page of small print.
#include "engine/EngineHolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <string>

namespace {

// Blurs a picture as a scan softens it (sigma 0 leaves it sharp).
void softenAsAScan(QImage &image, double sigma)
{
    if (sigma <= 0)
        return;
    cv::Mat pixels(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    cv::GaussianBlur(pixels, pixels, cv::Size(0, 0), sigma);
}

// Lines drawn as a page at 150 dpi or a screen shows them, dark on light, then blurred as a
// scan softens them (sigma 0 leaves them sharp).
QImage drawLines(const QStringList &lines, const QString &family, int pixelSize, double blurSigma)
{
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height() * 3 / 2;
    QImage image(width + 4 * pixelSize, lineHeight * static_cast<int>(lines.size()) + 2 * pixelSize,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    int y = pixelSize + metrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(2 * pixelSize, y, line);
        y += lineHeight;
    }
    painter.end();
    softenAsAScan(image, blurSigma);
    return image;
}

std::vector<OcrBlock> recognize(EngineHolder &engine, const QImage &image)
{
    PixelView view;
    view.bgrx = image.constBits();
    view.width = image.width();
    view.height = image.height();
    view.bytesPerLine = static_cast<size_t>(image.bytesPerLine());
    return engine.recognize(view);
}

std::vector<std::string> read(EngineHolder &engine, const QImage &image)
{
    std::vector<std::string> texts;
    for (const OcrBlock &block : recognize(engine, image))
        texts.push_back(block.text);
    return texts;
}

class LatinReading : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        engine_ = new EngineHolder;
        ASSERT_TRUE(engine_->init());
    }
    static void TearDownTestSuite()
    {
        delete engine_;
        engine_ = nullptr;
    }
    static EngineHolder *engine_;
};

EngineHolder *LatinReading::engine_ = nullptr;

struct PictureCase {
    const char *name;
    QStringList lines;
    const char *family;
    int pixelSize;
    double blur;
};

// Each line must come back as drawn, as one block.
void expectLinesBack(EngineHolder &engine, const PictureCase &c)
{
    SCOPED_TRACE(c.name);
    const std::vector<std::string> texts = read(engine, drawLines(c.lines, c.family, c.pixelSize, c.blur));
    ASSERT_EQ(texts.size(), static_cast<size_t>(c.lines.size()));
    for (int i = 0; i < c.lines.size(); ++i)
        EXPECT_EQ(texts[static_cast<size_t>(i)], c.lines[i].toStdString());
}

// Blurred text of a scanned page: the model gives the gaps between the words mostly to the
// blank, and plain greedy decoding read the first case as "Budgetapprovedforthenew...".
TEST_F(LatinReading, BlurredEnglishKeepsItsSpaces)
{
    const PictureCase cases[] = {
        {"scan at 150 dpi",
         {"Budget approved for the new server room and its backup drives.",
          "The multi-CD set must be inserted and scanned separately."},
         "DejaVu Sans", 18, 0.8},
        {"small serif text", {"plus the scripts used to control compilation and installation of the executable"},
         "DejaVu Serif", 16, 0.7},
        {"heavy scan of small print",
         {"you will be asked to set all the problems with the server (using the wiki) aside",
          "and you'll have to modify the existing configuration a bit if it will try to"},
         "DejaVu Sans", 12, 1.0},
    };
    for (const PictureCase &c : cases)
        expectLinesBack(*engine_, c);
}

// However soft the gaps between its characters, a Chinese line gets no space.
TEST_F(LatinReading, ChineseLineGetsNoSpaces)
{
    const PictureCase c{"blurred Chinese",
                        {"今天天气很好，我们去公园散步。", "服务器维护已经完成，请检查设置文件夹"},
                        "Noto Sans CJK SC", 20, 0.9};
    SCOPED_TRACE(c.name);
    const std::vector<std::string> texts = read(*engine_, drawLines(c.lines, c.family, c.pixelSize, c.blur));
    ASSERT_EQ(texts.size(), 2u);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].find(' '), std::string::npos) << texts[i];
        EXPECT_EQ(texts[i], c.lines[static_cast<int>(i)].toStdString());
    }
}

// Where the recogniser gives the room between two words wholly to the blank, the picture still
// shows it: the page number of a running head read "16/95". Code in a monospace face, whose
// thin marks sit amid a whole cell with nearly a space's room beside them, stays closed.
TEST_F(LatinReading, GapsThePictureShowsAreKept)
{
    const PictureCase cases[] = {
        {"page number of a running head", {"16 / 95"}, "DejaVu Sans", 20, 0.6},
        {"shell script", {"#!/bin/sh", "PATH=/usr/sbin:$PATH"}, "Nimbus Mono PS", 18, 0.6},
    };
    for (const PictureCase &c : cases)
        expectLinesBack(*engine_, c);
}

// Hashes and numbers of a terminal keep their digits: a recogniser that reads shapes alone
// takes the 0 of a monospace face for o and its 1 for l.
TEST_F(LatinReading, HashesAndNumbersKeepTheirDigits)
{
    const PictureCase cases[] = {
        {"git log",
         {"72d8000 Merge branch onepage", "0622f1f The four front ends", "1eb18b3 HandOver: drop and paste"},
         "DejaVu Sans Mono", 15, 0},
        {"constants", {"flags & 0x1F == 0x1F", "#define MAGIC 0xC0FFEE01"}, "DejaVu Sans Mono", 15, 0},
    };
    for (const PictureCase &c : cases)
        expectLinesBack(*engine_, c);
}

// One line of prose with runs of code, as documentation sets it: the text between two backticks
// is drawn in the monospace face, the rest in the proportional one (the same face for both
// draws a line of one face). Dark on light, with room around it, blurred as a scan softens it.
QImage drawRuns(const QString &marked, const QString &prose, const QString &mono, int pixelSize, double blurSigma)
{
    QFont proseFont(prose);
    proseFont.setPixelSize(pixelSize);
    QFont monoFont(mono);
    monoFont.setPixelSize(pixelSize);
    monoFont.setStyleHint(QFont::Monospace);
    const QStringList runs = marked.split('`');
    int width = 0;
    for (int i = 0; i < runs.size(); ++i)
        width += QFontMetrics(i % 2 ? monoFont : proseFont).horizontalAdvance(runs[i]);
    const QFontMetrics metrics(proseFont);
    QImage image(width + 4 * pixelSize, metrics.height() * 3, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QColor(20, 20, 20));
    int x = 2 * pixelSize;
    const int baseline = metrics.height() + metrics.ascent();
    for (int i = 0; i < runs.size(); ++i) {
        painter.setFont(i % 2 ? monoFont : proseFont);
        painter.drawText(x, baseline, runs[i]);
        x += QFontMetrics(i % 2 ? monoFont : proseFont).horizontalAdvance(runs[i]);
    }
    painter.end();
    softenAsAScan(image, blurSigma);
    return image;
}

// Every space read is one the picture shows, and every mark it shows is read: calls keep their
// shape, a word of code amid prose stays whole, addresses and names keep their marks, and a line
// neither begins nor ends with a blank and keeps its final stop; the small l of a chemical
// formula stays small. Each row read wrong before spaces were weighed against their own run
// and beside marks against the mark's other side ("strlen (name)", "st able (bul l seye)",
// "3f2a9c4e -8b1d-4e7f -a6c2- 9d0e1f2a3b4c", "report _2026.pdf", "systemctl again" without
// its stop, "/usr/ sbin : $PATH", "00 : 1A: 2B", "john.doe @ example.org", "下载地址: https",
// "HCI with KCI") in at least one of its faces, sizes and blurs.
TEST_F(LatinReading, SpacesAreThoseThePictureShows)
{
    struct Faces {
        const char *prose;
        const char *mono;
    };
    const Faces dejaVu{"DejaVu Sans", "DejaVu Sans Mono"};
    const Faces times{"Nimbus Roman", "Nimbus Mono PS"}; // Times and Courier alike
    const Faces helvetica{"Nimbus Sans", "Noto Sans Mono CJK SC"};
    const Faces noto{"Noto Sans CJK SC", "Noto Sans Mono CJK SC"};
    struct Row {
        const char *marked; // `...` in the monospace face
        std::vector<Faces> faces;
    };
    const Row rows[] = {
        {"Its length is strlen(name) + len(items) bytes.", {dejaVu, times}},
        {"Call open(path, mode) before reading.", {dejaVu, times, helvetica}},
        {"The tags come from image(Exif) fields.", {dejaVu, times, helvetica}},
        {"`strlen(name) + len(items)`", {dejaVu, helvetica}},
        {"There are packages for `stable` (`bullseye`).", {dejaVu, times}},
        {"Read the pager's manual with `less(1)` first.", {helvetica}},
        {"Restart the service with `systemctl` again.", {dejaVu, helvetica}},
        {"The disk `3f2a9c4e-8b1d-4e7f-a6c2-9d0e1f2a3b4c` is mounted.", {dejaVu, helvetica}},
        {"Save the list as report_2026.pdf and wait.", {dejaVu, helvetica}},
        {"Set `PATH=/usr/sbin:$PATH` in the shell.", {dejaVu, times}},
        {"The card `00:1A:2B:3C:4D:5E` is online.", {dejaVu, helvetica}},
        {"Write to john.doe@example.org for help.", {dejaVu, times}},
        {"下载地址：https://example.org/get", {noto}},
        {"Mix HCl with KCl, NaCl and MgCl2.", {dejaVu, helvetica}},
    };
    for (const Row &row : rows) {
        const std::string want = QString(row.marked).remove('`').toStdString();
        for (const Faces &f : row.faces)
            for (int size : {16, 20})
                for (double blur : {0.0, 0.7}) {
                    const std::vector<std::string> texts = read(*engine_, drawRuns(row.marked, f.prose, f.mono, size, blur));
                    ASSERT_EQ(texts.size(), 1u) << want;
                    EXPECT_EQ(texts[0], want) << f.prose << " / " << f.mono << ", " << size << " px, blur " << blur;
                }
    }
}

// A page of 11-point prose at 150 dpi, as a manual shows it: shrunk for one detector run, a
// line of it scores on either side of the box score threshold by chance, and a page lost
// some of its lines whole (one of these at 18 pixels). Every line comes back, once.
TEST_F(LatinReading, EveryLineOfAPageOfSmallPrintIsRead)
{
    const QString prose = QStringLiteral(
        "By default email is set up for local delivery within the school only, though delivery to "
        "the wider Internet may be set up if the school has a permanent connection. Home directories "
        "are accessible from all machines, giving users access to the same files regardless of which "
        "machine they are using. The file server is operating system agnostic, offering access via "
        "NFS for Unix clients and via SMB for other clients. Backups of the main server are made every "
        "night and kept for a week, and the logs of every service are gathered on one machine. ");
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    const QFontMetrics metrics(font);
    // Lines filled word by word to the width of an A4 page's text, 1240 pixels wide in all.
    QStringList lines;
    QString line;
    for (int round = 0; lines.size() < 40; ++round) {
        for (const QString &word : prose.split(' ', Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + ' ' + word;
            if (metrics.horizontalAdvance(longer) > 1040) {
                lines << line;
                line = word;
            } else {
                line = longer;
            }
        }
    }
    lines = lines.mid(0, 40);
    const int lineHeight = metrics.height() * 3 / 2;
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const int top = 100;
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(100, top + i * lineHeight + metrics.ascent(), lines[i]);
    painter.end();

    // The blocks of each drawn line (by the middle of their boxes), left to right.
    std::vector<std::vector<const OcrBlock *>> ofLine(static_cast<size_t>(lines.size()));
    const std::vector<OcrBlock> blocks = recognize(*engine_, page);
    for (const OcrBlock &block : blocks) {
        ASSERT_EQ(block.box.size(), 8u);
        const int middle = (block.box[1] + block.box[3] + block.box[5] + block.box[7]) / 4;
        const int i = (middle - top) / lineHeight;
        ASSERT_TRUE(i >= 0 && i < lines.size()) << block.text;
        ofLine[static_cast<size_t>(i)].push_back(&block);
    }
    // A word misread here and there is the recogniser's: what must not happen is a line lost
    // whole or read only in part (a line found again in pieces, one of them kept), or read
    // twice.
    for (int i = 0; i < lines.size(); ++i) {
        const std::vector<const OcrBlock *> &parts = ofLine[static_cast<size_t>(i)];
        QStringList read;
        for (const OcrBlock *part : parts)
            read += QString::fromStdString(part->text).split(' ', Qt::SkipEmptyParts);
        const QStringList drawn = lines[i].split(' ');
        EXPECT_FALSE(read.isEmpty()) << "line " << i << " lost: " << lines[i].toStdString();
        EXPECT_GE(read.size(), drawn.size() - 1) << "line " << i << " read in part: " << read.join(' ').toStdString();
        EXPECT_LE(read.size(), drawn.size() + 1) << "line " << i << ": " << read.join(' ').toStdString();
    }
}

// A note as manuals set it: a warning sign or a light bulb, taller than the letters and set
// higher, in front of the line (or after it). The detector joins the icon to the line, and the
// box of both was mostly empty: such notes were lost whole. The line comes back without the
// icon's shape read as letters, and the lines around it are unchanged.
TEST_F(LatinReading, ANoteBesideAnIconIsRead)
{
    struct IconCase {
        const char *name;
        bool iconFirst;
        QColor colour;
        const char *mark; // drawn dark on the sign
    };
    const IconCase cases[] = {
        {"warning sign before", true, QColor(240, 130, 0), "!"},
        {"plain dark sign after", false, QColor(60, 60, 60), ""},
    };
    const QStringList lines = {
        "The password for this user must have a length of at least five characters and must differ",
        "Note: the site will only work if you temporarily allow SSH root login on the backup server",
        "By default, backups of the home directories and of the settings are stored on the server",
    };
    QFont font("DejaVu Sans");
    font.setPixelSize(18);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height() * 2;
    for (const IconCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A page at 150 dpi, shrunk for one detector run as a whole page is.
        QImage page(1240, 1754, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        const int left = 130;
        const int top = 300;
        for (int i = 0; i < lines.size(); ++i) {
            const int baseline = top + i * lineHeight + metrics.ascent();
            int x = left;
            if (i == 1) {
                // The sign: its foot on the baseline, its top well above the capitals, shaded
                // from a light middle to a dark rim as such icons are.
                const int side = metrics.ascent() * 9 / 5;
                const int foot = baseline;
                const int at = c.iconFirst ? left : left + metrics.horizontalAdvance(lines[i]) + side / 2;
                QPolygon sign;
                sign << QPoint(at + side / 2, foot - side) << QPoint(at + side, foot) << QPoint(at, foot);
                QRadialGradient shade(QPointF(at + side / 2.0, foot - side / 3.0), side / 1.5);
                shade.setColorAt(0, c.colour.lighter(150));
                shade.setColorAt(1, c.colour.darker(150));
                painter.setPen(Qt::NoPen);
                painter.setBrush(shade);
                painter.drawPolygon(sign);
                painter.setPen(QColor(40, 30, 20));
                painter.drawText(QRect(at, foot - side * 3 / 4, side, side * 3 / 4), Qt::AlignCenter, c.mark);
                if (c.iconFirst)
                    x += side + side / 3;
            }
            painter.setPen(QColor(20, 20, 20));
            painter.drawText(x, baseline, lines[i]);
        }
        painter.end();
        // The blocks top to bottom, by the middle of their boxes.
        std::vector<OcrBlock> blocks = recognize(*engine_, page);
        const auto middle = [](const OcrBlock &b) { return b.box[1] + b.box[3] + b.box[5] + b.box[7]; };
        std::sort(blocks.begin(), blocks.end(),
                  [&](const OcrBlock &a, const OcrBlock &b) { return middle(a) < middle(b); });
        QStringList texts;
        for (const OcrBlock &block : blocks)
            texts << QString::fromStdString(block.text).trimmed();
        EXPECT_EQ(texts.join('\n').toStdString(), lines.join('\n').toStdString());
    }
}

} // namespace
