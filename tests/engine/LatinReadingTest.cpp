// Latin text as pictures show it, read by the program's engine: the spaces of a blurred line,
// a Chinese line that has none, hashes and numbers of a terminal in a monospace face, every
// line of a page of small print.
#include "ReadingSuite.h"
#include "engine/EngineHolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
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
    return engine.recognize(viewOf(image));
}

std::vector<std::string> read(EngineHolder &engine, const QImage &image)
{
    std::vector<std::string> texts;
    for (const OcrBlock &block : recognize(engine, image))
        texts.push_back(block.text);
    return texts;
}

class LatinReading : public ReadingSuite {};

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
         "DejaVu Sans",
         18,
         0.8},
        {"small serif text",
         {"plus the scripts used to control compilation and installation of the executable"},
         "DejaVu Serif",
         16,
         0.7},
        {"heavy scan of small print",
         {"you will be asked to set all the problems with the server (using the wiki) aside",
          "and you'll have to modify the existing configuration a bit if it will try to"},
         "DejaVu Sans",
         12,
         1.0},
    };
    for (const PictureCase &c : cases)
        expectLinesBack(*engine_, c);
}

// However soft the gaps between its characters, a Chinese line gets no space.
TEST_F(LatinReading, ChineseLineGetsNoSpaces)
{
    const PictureCase c{"blurred Chinese",
                        {"今天天气很好，我们去公园散步。", "服务器维护已经完成，请检查设置文件夹"},
                        "Noto Sans CJK SC",
                        20,
                        0.9};
    SCOPED_TRACE(c.name);
    const std::vector<std::string> texts = read(*engine_, drawLines(c.lines, c.family, c.pixelSize, c.blur));
    ASSERT_EQ(texts.size(), 2u);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].find(' '), std::string::npos) << texts[i];
        EXPECT_EQ(texts[i], c.lines[static_cast<int>(i)].toStdString());
    }
}

// A Chinese interface's messages set a Latin word, a quoted name or an option apart from the
// CJK beside it by a space, or not: each line comes back with the blanks its picture shows, in
// the narrow space of the CJK face.
TEST_F(LatinReading, BlanksBesideChineseAreThoseThePictureShows)
{
    const PictureCase c{"Chinese messages with Latin words",
                        {"参数 \"FILE\" 无效", "参数\"FILE\"无效", "请用 --no-run 选项", "请用--no-run选项",
                         "无法移除 FILE 文件", "无法移除FILE文件"},
                        "Noto Sans CJK SC",
                        16,
                        0};
    expectLinesBack(*engine_, c);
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
         "DejaVu Sans Mono",
         15,
         0},
        {"constants", {"flags & 0x1F == 0x1F", "#define MAGIC 0xC0FFEE01"}, "DejaVu Sans Mono", 15, 0},
    };
    for (const PictureCase &c : cases)
        expectLinesBack(*engine_, c);
}

// Every drawn line (lines[i] with its top at top + i * pitch) read once and whole, and the lines
// in the order they were drawn: a word misread here and there is the recogniser's, but a line
// lost whole or read only in part (found again in pieces, one of them kept), read twice or in
// two blocks, or coming after lines below it is detection's.
void expectEveryLineOnceInOrder(const std::vector<OcrBlock> &blocks, const QStringList &lines, int top, int pitch)
{
    std::vector<std::vector<const OcrBlock *>> ofLine(static_cast<size_t>(lines.size()));
    int previous = -1;
    for (const OcrBlock &block : blocks) {
        ASSERT_EQ(block.box.size(), 8u);
        // The line of a block is the one its box's middle lies in.
        const int middle = (block.box[1] + block.box[3] + block.box[5] + block.box[7]) / 4;
        const int i = (middle - top) / pitch;
        ASSERT_TRUE(middle >= top && i < lines.size()) << block.text;
        EXPECT_GE(i, previous) << "line " << i << " comes after line " << previous << ": " << block.text;
        previous = i;
        ofLine[static_cast<size_t>(i)].push_back(&block);
    }
    for (int i = 0; i < lines.size(); ++i) {
        const std::vector<const OcrBlock *> &parts = ofLine[static_cast<size_t>(i)];
        EXPECT_EQ(parts.size(), 1u) << "line " << i << " in " << parts.size() << " blocks: " << lines[i].toStdString();
        QStringList read;
        for (const OcrBlock *part : parts)
            read += QString::fromStdString(part->text).split(' ', Qt::SkipEmptyParts);
        const QStringList drawn = lines[i].split(' ');
        EXPECT_GE(read.size(), drawn.size() - 1) << "line " << i << " read in part: " << read.join(' ').toStdString();
        EXPECT_LE(read.size(), drawn.size() + 1) << "line " << i << ": " << read.join(' ').toStdString();
    }
}

// Lines of minWords to maxWords words of a program's messages, some ending in a number or a
// full stop, drawn from a fixed seed and cut to maxWidth pixels in the font: neighbouring
// lines differ, and a block read from one is told from the others by its words.
QStringList wordLines(quint32 seed, int count, int minWords, int maxWords, const QFontMetrics &metrics, int maxWidth)
{
    const char *words[] = {"the",     "server",   "returns", "a",       "list",          "of",      "files",
                           "that",    "were",     "changed", "since",   "last",          "build",   "and",
                           "each",    "entry",    "holds",   "its",     "path",          "size",    "time",
                           "owner",   "mode",     "while",   "network", "connection",    "stays",   "open",
                           "for",     "requests", "from",    "clients", "configuration", "value",   "error",
                           "warning", "message",  "window",  "display", "update",        "package", "version",
                           "install", "remove",   "system",  "memory",  "process",       "thread",  "queue",
                           "buffer",  "output"};
    const int wordCount = static_cast<int>(sizeof words / sizeof *words);
    QRandomGenerator random(seed);
    QStringList lines;
    for (int i = 0; i < count; ++i) {
        QStringList picked;
        const int n = minWords + static_cast<int>(random.bounded(maxWords - minWords + 1));
        for (int w = 0; w < n; ++w)
            picked << words[random.bounded(wordCount)];
        QString line = picked.join(' ');
        line[0] = line[0].toUpper();
        if (random.bounded(3) == 0)
            line += QString(" %1").arg(random.bounded(1000));
        line += random.bounded(2) ? "." : "";
        while (metrics.horizontalAdvance(line) > maxWidth)
            line.chop(1);
        lines << line.trimmed();
    }
    return lines;
}

// How many words of a and b stand in the same order in both (their longest common run of
// words, gaps allowed).
int wordsInCommon(const QStringList &a, const QStringList &b)
{
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1, 0), current(previous.size(), 0);
    for (const QString &word : a) {
        for (int j = 0; j < b.size(); ++j)
            current[static_cast<size_t>(j) + 1] =
                word == b[j] ? previous[static_cast<size_t>(j)] + 1
                             : std::max(previous[static_cast<size_t>(j) + 1], current[static_cast<size_t>(j)]);
        std::swap(previous, current);
    }
    return previous.back();
}

// The same as expectEveryLineOnceInOrder where the lines no longer stand where they were
// drawn (a page photographed askew): a block belongs to the line it shares most words with,
// in order.
void expectEveryLineOnceInOrderByText(const std::vector<OcrBlock> &blocks, const QStringList &lines)
{
    std::vector<std::vector<QStringList>> ofLine(static_cast<size_t>(lines.size()));
    int previous = -1;
    for (const OcrBlock &block : blocks) {
        const QStringList read = QString::fromStdString(block.text).split(' ', Qt::SkipEmptyParts);
        int best = -1;
        int bestShared = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const int shared = wordsInCommon(read, lines[i].split(' '));
            if (shared > bestShared) {
                best = i;
                bestShared = shared;
            }
        }
        ASSERT_GE(2 * bestShared, static_cast<int>(read.size())) << "read but not drawn: " << block.text;
        EXPECT_GE(best, previous) << "line " << best << " comes after line " << previous << ": " << block.text;
        previous = best;
        ofLine[static_cast<size_t>(best)].push_back(read);
    }
    for (int i = 0; i < lines.size(); ++i) {
        const std::vector<QStringList> &parts = ofLine[static_cast<size_t>(i)];
        EXPECT_EQ(parts.size(), 1u) << "line " << i << " in " << parts.size() << " blocks: " << lines[i].toStdString();
        const QStringList drawn = lines[i].split(' ');
        for (const QStringList &read : parts)
            EXPECT_GE(read.size(), drawn.size() - 1)
                << "line " << i << " read in part: " << read.join(' ').toStdString();
    }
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
// "HCI with KCI", "ls /usr/lib I head") in at least one of its faces, sizes and blurs.
TEST_F(LatinReading, SpacesAreThoseThePictureShows)
{
    struct Faces {
        const char *prose;
        const char *mono;
    };
    const Faces dejaVu{"DejaVu Sans", "DejaVu Sans Mono"};
    const Faces times{"Nimbus Roman", "Nimbus Mono PS"};  // Times and Courier alike
    const Faces helvetica{"Nimbus Sans", "Noto Sans Mono CJK SC"};
    const Faces noto{"Noto Sans CJK SC", "Noto Sans Mono CJK SC"};
    struct Row {
        const char *marked;  // `...` in the monospace face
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
        {"Page it with `ls /usr/lib | head` first.", {dejaVu, times}},
    };
    for (const Row &row : rows) {
        const std::string want = QString(row.marked).remove('`').toStdString();
        for (const Faces &f : row.faces)
            for (int size : {16, 20})
                for (double blur : {0.0, 0.7}) {
                    const std::vector<std::string> texts =
                        read(*engine_, drawRuns(row.marked, f.prose, f.mono, size, blur));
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
    const QString prose =
        QStringLiteral("By default email is set up for local delivery within the school only, though delivery to "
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
    expectEveryLineOnceInOrder(recognize(*engine_, page), lines, top, lineHeight);
}

// A full screen of 16-pixel text 21 pixels apart (1.3 line heights), as a log or a list shows
// it. Shrunk to about half for one detector run, some of its lines score just under the
// threshold, and the second look at them, in a window whose edges cut through their close
// neighbours, lost half of one line, gave another in pieces of a word or two, and put what it
// found after every other line. Every line comes back whole, in order.
TEST_F(LatinReading, EveryLineOfADenseScreenIsReadWholeAndInOrder)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    const QStringList lines = wordLines(7, 47, 8, 22, metrics, 1780);
    // A window on a dark desktop under a panel, as a screenshot shows it.
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(QColor(0x2e, 0x34, 0x40));
    QPainter painter(&screen);
    painter.fillRect(QRect(0, 0, 1920, 30), QColor(0x20, 0x20, 0x20));
    painter.fillRect(QRect(40, 40, 1840, 1020), QColor(0xfa, 0xfa, 0xfa));
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x22, 0x22));
    const int top = 60;
    const int pitch = 21;
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(60, top + i * pitch + metrics.ascent(), lines[i]);
    painter.end();
    expectEveryLineOnceInOrder(recognize(*engine_, screen), lines, top, pitch);
}

// A page at 150 dpi photographed rather than scanned: its corners a little off (a mild
// perspective), the light falling off towards one side, a little soft, saved as JPEG 75. Its
// lines of 16-pixel text, 1.2 line heights apart, score near the threshold where the light is
// low, and the second look at one of them, in a window cut through its neighbours, lost it
// whole. Every line comes back, once, in order.
TEST_F(LatinReading, EveryLineOfAPhotographedPageIsRead)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(16);
    const QFontMetrics metrics(font);
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(90, 90, 90));
    // Paragraphs of nine lines, half a line apart.
    QStringList lines;
    const int pitch = metrics.height() * 118 / 100;
    int y = 120;
    for (const QString &line : wordLines(22, 80, 9, 16, metrics, 1000)) {
        if (y + pitch > 1654)
            break;
        painter.drawText(120, y + metrics.ascent(), line);
        lines << line;
        y += pitch;
        if (lines.size() % 9 == 0)
            y += pitch / 2;
    }
    painter.end();

    cv::Mat bgr;
    cv::cvtColor(cv::Mat(page.height(), page.width(), CV_8UC4, page.bits(), static_cast<size_t>(page.bytesPerLine())),
                 bgr, cv::COLOR_BGRA2BGR);
    // Each corner moved up to 15 pixels, from a fixed seed.
    QRandomGenerator random(22 * 3 + 1);
    const auto jitter = [&] { return static_cast<float>((random.generateDouble() * 2 - 1) * 15.0); };
    const cv::Point2f from[4] = {{0, 0}, {1239, 0}, {1239, 1753}, {0, 1753}};
    cv::Point2f to[4];
    to[0] = {jitter(), jitter()};
    to[1] = {1239 + jitter(), jitter()};
    to[2] = {1239 + jitter(), 1753 + jitter()};
    to[3] = {jitter(), 1753 + jitter()};
    cv::Mat photo;
    cv::warpPerspective(bgr, photo, cv::getPerspectiveTransform(from, to), bgr.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(235, 235, 235));
    // The light: brightest at one point of the page, falling off with the distance from it, and
    // a gentle wave across.
    const double lightX = random.generateDouble() * 1240;
    const double lightY = random.generateDouble() * 1754;
    cv::Mat lit;
    photo.convertTo(lit, CV_32FC3);
    for (int r = 0; r < lit.rows; ++r) {
        cv::Vec3f *row = lit.ptr<cv::Vec3f>(r);
        for (int c = 0; c < lit.cols; ++c) {
            const double light =
                1.0 - std::hypot(c - lightX, r - lightY) / 2150.0 - 0.06 * std::sin(c / 300.0 + r / 500.0);
            row[c] *= static_cast<float>(light);
        }
    }
    lit.convertTo(photo, CV_8UC3);
    cv::GaussianBlur(photo, photo, cv::Size(0, 0), 0.6);
    std::vector<unsigned char> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", photo, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75}));
    cv::Mat decoded = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    cv::cvtColor(decoded, decoded, cv::COLOR_BGR2BGRA);
    PixelView view;
    view.bgrx = decoded.data;
    view.width = decoded.cols;
    view.height = decoded.rows;
    view.bytesPerLine = decoded.step[0];
    expectEveryLineOnceInOrderByText(engine_->recognize(view), lines);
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
        const char *mark;  // drawn dark on the sign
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

}  // namespace
