// Makes the pictures of the English reading benchmark (english_bench.sh):
//
//   english_set scan IN.png OUT.jpg BLUR SKEW NOISE QUALITY SEED
//   english_set photo IN.png OUT.jpg SHIFT SHADE QUALITY SEED
//   english_set screens OUTDIR
//   english_set draw IN.txt OUT.png FAMILY PIXELS BACKGROUND FOREGROUND NUMBERS
//
// scan turns a clean page into a "scanned" one, in the order a scanner spoils it: turned by
// SKEW degrees about its middle (white comes in at the corners), blurred (Gaussian, sigma BLUR
// pixels; 0 leaves it sharp), sensor noise added (Gaussian, NOISE grey levels; drawn from SEED,
// so every run makes the same picture), and stored as JPEG of QUALITY (0: PNG, lossless).
//
// photo makes a page look taken with a phone held over it: each corner moved by up to SHIFT
// pixels (a mild perspective), the light falling off across the page and into one corner down
// to 1 - SHADE of its level, a little blur and sensor noise, stored as JPEG of QUALITY. The
// corners' moves and the light's direction are drawn from SEED.
//
// screens draws screenshots of a terminal (light text on dark, DejaVu Sans Mono) and of code
// in an editor (syntax colours on white, line numbers, Noto Sans Mono): git logs with short
// hashes, checksums, a hex dump, listings, and C++ with hex constants and `|`, `l`, `1`, `I`,
// `0`, `O` side by side. Each NAME.png gets NAME.txt with the text as drawn. The contents come
// from a fixed seed.
//
// draw sets the lines of IN.txt (tabs expanded to 8 columns) as a terminal or an editor shows
// them: the monospace FAMILY at PIXELS, colours as #rrggbb, with a gutter of line numbers when
// NUMBERS is 1; OUT.txt beside the picture holds the lines as drawn (with their numbers).
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

int scan(const char *in, const char *out, double blur, double skew, double noise, int quality, unsigned seed)
{
    cv::Mat page = cv::imread(in, cv::IMREAD_COLOR);
    if (page.empty()) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    if (skew != 0.0) {
        const cv::Point2f middle(static_cast<float>(page.cols) / 2.0f, static_cast<float>(page.rows) / 2.0f);
        const cv::Mat turn = cv::getRotationMatrix2D(middle, skew, 1.0);
        cv::warpAffine(page, page, turn, page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
    }
    if (blur > 0.0)
        cv::GaussianBlur(page, page, cv::Size(0, 0), blur);
    if (noise > 0.0) {
        cv::Mat grain(page.size(), CV_32FC1);
        cv::RNG rng(seed);
        rng.fill(grain, cv::RNG::NORMAL, 0.0, noise);
        cv::Mat grain3;
        cv::merge(std::vector<cv::Mat>{grain, grain, grain}, grain3);
        cv::Mat level;
        page.convertTo(level, CV_32FC3);
        level += grain3;
        level.convertTo(page, CV_8UC3);  // saturates to 0..255
    }
    std::vector<int> flags;
    if (quality > 0)
        flags = {cv::IMWRITE_JPEG_QUALITY, quality};
    if (!cv::imwrite(out, page, flags)) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

int photo(const char *in, const char *out, double shift, double shade, int quality, unsigned seed)
{
    cv::Mat page = cv::imread(in, cv::IMREAD_COLOR);
    if (page.empty()) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> move(-static_cast<float>(shift), static_cast<float>(shift));
    const float w = static_cast<float>(page.cols - 1), h = static_cast<float>(page.rows - 1);
    const std::vector<cv::Point2f> from = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    std::vector<cv::Point2f> to;
    for (const cv::Point2f &corner : from)
        to.emplace_back(corner.x + move(rng), corner.y + move(rng));
    cv::warpPerspective(page, page, cv::getPerspectiveTransform(from, to), page.size(), cv::INTER_LINEAR,
                        cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));

    // The light: a slope across the page from a random side, and a soft shadow into a corner
    // (a hand or the phone itself), both as a factor on every pixel.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double angle = unit(rng) * 2.0 * CV_PI;
    const double dx = std::cos(angle), dy = std::sin(angle);
    const cv::Point2d shadow(unit(rng) < 0.5 ? 0.0 : w, unit(rng) < 0.5 ? 0.0 : h);
    const double reach = 0.6 * std::hypot(w, h);
    cv::Mat light(page.size(), CV_32FC1);
    for (int y = 0; y < page.rows; ++y) {
        float *row = light.ptr<float>(y);
        for (int x = 0; x < page.cols; ++x) {
            const double along = ((x - w / 2) * dx + (y - h / 2) * dy) / std::hypot(w, h) + 0.5;  // 0..1
            const double d = std::hypot(x - shadow.x, y - shadow.y) / reach;
            const double dark = 0.5 * shade * along + 0.5 * shade * std::exp(-d * d * 4.0);
            row[x] = static_cast<float>(1.0 - dark);
        }
    }
    cv::Mat level;
    page.convertTo(level, CV_32FC3);
    cv::Mat light3;
    cv::merge(std::vector<cv::Mat>{light, light, light}, light3);
    level = level.mul(light3);
    cv::GaussianBlur(level, level, cv::Size(0, 0), 0.6);
    cv::Mat grain(page.size(), CV_32FC1);
    cv::RNG(seed).fill(grain, cv::RNG::NORMAL, 0.0, 4.0);
    cv::Mat grain3;
    cv::merge(std::vector<cv::Mat>{grain, grain, grain}, grain3);
    level += grain3;
    level.convertTo(page, CV_8UC3);
    if (!cv::imwrite(out, page, {cv::IMWRITE_JPEG_QUALITY, quality})) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Short hashes that a reader turning 0 into o or 1 into l gets wrong, then random ones.
QStringList shortHashes(std::mt19937 &rng, int count)
{
    QStringList hashes = {"72d8000", "0622f1f", "1eb18b3", "a64ac29", "33306f2", "10f0e01"};
    std::uniform_int_distribution<int> digit(0, 15);
    while (hashes.size() < count) {
        QString h;
        for (int i = 0; i < 7; ++i)
            h += QString::number(digit(rng), 16);
        hashes << h;
    }
    return hashes;
}

QString hexString(std::mt19937 &rng, int length)
{
    std::uniform_int_distribution<int> digit(0, 15);
    QString h;
    for (int i = 0; i < length; ++i)
        h += QString::number(digit(rng), 16);
    return h;
}

QStringList gitLog(std::mt19937 &rng)
{
    const QStringList subjects = {
        "Merge branch onepage: one sink keeps the page of a one-picture run",
        "The four front ends that read one picture keep its page in one sink",
        "HandOver: drop and paste share one hand-over of files and of a picture",
        "Fix the off-by-one in the tile overlap at the right border",
        "Release 1.1.0 with the new settings dialog",
        "Lines read side by side on the worker pool, longest first",
        "Parse Content-Length once and refuse values over 64 MiB",
        "Drop the unused fallback for Qt 5.12",
        "README: how to build on Debian 12 with ninja",
        "Keep the history file at 1000 entries",
        "Test the multipart parser with a boundary split over two reads",
        "Bump the format version to 3 and read version 2 files",
    };
    const QStringList hashes = shortHashes(rng, subjects.size());
    QStringList lines = {"user@build01:~/src/karvo$ git log --oneline --graph -12"};
    for (int i = 0; i < subjects.size(); ++i) {
        QString graph = i == 0 ? "*" : i < 4 ? "| *" : "*";
        if (i == 4)
            lines << "|/";
        lines << graph + " " + hashes[i] + " " + subjects[i];
    }
    lines << "user@build01:~/src/karvo$ git rev-parse HEAD";
    lines << hexString(rng, 40);
    return lines;
}

QStringList checksums(std::mt19937 &rng)
{
    const QStringList files = {"karvo-1.1.0.tar.gz", "karvo-1.1.0.tar.gz.sig", "onnxruntime-1.17.1.tgz",
                               "models/det_v4.onnx", "models/rec_v4.onnx",     "keys_v1.txt"};
    QStringList lines = {"user@build01:~/dist$ sha256sum * | sort -k2"};
    for (const QString &f : files)
        lines << hexString(rng, 64) + "  " + f;
    lines << "user@build01:~/dist$ ls -l --time-style=long-iso | head -5";
    std::uniform_int_distribution<int> size(1000, 99999999);
    std::uniform_int_distribution<int> day(10, 28);
    lines << "total 1840312";
    for (int i = 0; i < 4; ++i)
        lines << QString("-rw-r--r-- 1 user user %1 2024-01-%2 10:%3 %4")
                     .arg(size(rng), 9)
                     .arg(day(rng))
                     .arg(day(rng) + 20)
                     .arg(files[i]);
    return lines;
}

QStringList hexDump(std::mt19937 &rng)
{
    const QByteArray text = "Karvo 1.1 reads text in pictures: 0x1F, 0xFF00 and 1001 lines | OK\n";
    QStringList lines = {"user@build01:~$ hexdump -C notes.bin | head -6"};
    std::uniform_int_distribution<int> byte(0, 255);
    for (int row = 0; row < 6; ++row) {
        QString hex, ascii;
        for (int i = 0; i < 16; ++i) {
            const int index = row * 16 + i;
            const unsigned char c =
                index < text.size() ? static_cast<unsigned char>(text[index]) : static_cast<unsigned char>(byte(rng));
            hex += QString("%1 ").arg(c, 2, 16, QChar('0'));
            if (i == 7)
                hex += ' ';
            ascii += c >= 0x21 && c < 0x7f ? QChar(c) : QChar('.');
        }
        lines << QString("%1  %2 |%3|").arg(row * 16, 8, 16, QChar('0')).arg(hex).arg(ascii);
    }
    lines << "user@build01:~$ ip -br link | grep -v lo";
    lines << "eth0 UP 52:54:00:1f:a0:0b <BROADCAST,MULTICAST,UP,LOWER_UP>";
    lines << "wlan0 DOWN 3c:58:c2:10:0e:f1 <NO-CARRIER,BROADCAST,MULTICAST,UP>";
    return lines;
}

QStringList codeLines()
{
    return {
        "// Reads one record of the index file; 0x1F marks a deleted entry.",
        "static int readRecord(const uint8_t *buf, size_t len, Record *out)",
        "{",
        "    if (buf == NULL || len < 16 || out == NULL)",
        "        return -1;",
        "    uint32_t flags = load32(buf) & 0x00FF00FFu;",
        "    if ((flags & 0x1F) == 0x1F || (flags >> 24) != 1)",
        "        return 0;",
        "    out->id = load64(buf + 4) ^ 0x9E3779B97F4A7C15ull;",
        "    out->length = (size_t)load32(buf + 12);",
        "    for (size_t l = 0; l < out->length && l < 1024; l++)",
        "        out->data[l] = buf[16 + l] | 0x01;",
        "    int I = 10, O = 0, ll = 101;",
        "    return out->length > 0 ? 1 : 0;",
        "}",
        "",
        "#define MAGIC 0xC0FFEE01",
        "#define LIMIT 100000",
    };
}

// Draws lines of text in a monospace font with per-line colours as a screen shows them: grey
// antialiasing on a flat background, 120 % line spacing, margins of a terminal or editor.
struct Screen {
    QString family;
    int pixelSize;
    QColor background;
    QColor foreground;
    bool lineNumbers;
    bool syntaxColours = true;
};

bool drawScreen(const Screen &s, const QStringList &lines, const QString &png, const QString &txt)
{
    QFont font(s.family);
    font.setPixelSize(s.pixelSize);
    font.setStyleHint(QFont::Monospace);
    font.setHintingPreference(QFont::PreferFullHinting);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height() * 12 / 10;
    const int gutter = s.lineNumbers ? metrics.horizontalAdvance("9999") + s.pixelSize : 0;
    const int margin = s.pixelSize;
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    width += gutter + 2 * margin + 40;
    const int height = lineHeight * lines.size() + 2 * margin;

    QImage image(width, height, QImage::Format_RGB32);
    image.fill(s.background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    QStringList truth;
    int y = margin + metrics.ascent();
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        if (s.lineNumbers) {
            const QString number = QString::number(i + 1);
            painter.setPen(QColor(150, 150, 150));
            painter.drawText(margin + gutter - s.pixelSize - metrics.horizontalAdvance(number), y, number);
            truth << (line.trimmed().isEmpty() ? number : number + " " + line);
        } else {
            truth << line;
        }
        QColor colour = s.foreground;
        if (s.syntaxColours && s.lineNumbers && line.trimmed().startsWith("//"))
            colour = QColor(0, 128, 0);
        else if (s.syntaxColours && s.lineNumbers && line.startsWith("#"))
            colour = QColor(128, 0, 128);
        else if (s.syntaxColours && !s.lineNumbers && line.startsWith("user@"))
            colour = QColor(138, 226, 52);
        painter.setPen(colour);
        painter.drawText(margin + gutter, y, line);
        y += lineHeight;
    }
    painter.end();
    QFile out(txt);
    if (!image.save(png, "PNG") || !out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(png));
        return false;
    }
    out.write(truth.join('\n').toUtf8() + '\n');
    return true;
}

int screens(const QString &dir)
{
    QDir().mkpath(dir);
    std::mt19937 rng(20240131);
    const Screen terminal{"DejaVu Sans Mono", 15, QColor(30, 30, 30), QColor(211, 215, 207), false};
    const Screen terminalSmall{"DejaVu Sans Mono", 13, QColor(0, 43, 54), QColor(238, 232, 213), false};
    const Screen editor{"Noto Sans Mono CJK SC", 14, QColor(255, 255, 255), QColor(30, 30, 30), true};
    const Screen editorLarge{"DejaVu Sans Mono", 16, QColor(250, 250, 245), QColor(40, 40, 40), true};
    const bool ok = drawScreen(terminal, gitLog(rng), dir + "/terminal-git.png", dir + "/terminal-git.txt") &&
                    drawScreen(terminal, checksums(rng), dir + "/terminal-sums.png", dir + "/terminal-sums.txt") &&
                    drawScreen(terminalSmall, hexDump(rng), dir + "/terminal-hex.png", dir + "/terminal-hex.txt") &&
                    drawScreen(editor, codeLines(), dir + "/code-noto.png", dir + "/code-noto.txt") &&
                    drawScreen(editorLarge, codeLines(), dir + "/code-dejavu.png", dir + "/code-dejavu.txt");
    return ok ? 0 : 1;
}

int draw(const QString &in, const QString &png, const QString &family, int pixels, const QString &background,
         const QString &foreground, bool numbers)
{
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(in));
        return 1;
    }
    QStringList lines;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split('\n')) {
        QString line;
        for (const QChar c : raw) {
            if (c == '\t')
                line += QString(8 - line.size() % 8, ' ');
            else if (c != '\r')
                line += c;
        }
        lines << line;
    }
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    const Screen screen{family, pixels, QColor(background), QColor(foreground), numbers, false};
    QString txt = png;
    txt.replace(QRegularExpression("\\.png$"), ".txt");
    return drawScreen(screen, lines, png, txt) ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "scan" && argc == 9)
        return scan(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6]), std::atoi(argv[7]),
                    static_cast<unsigned>(std::strtoul(argv[8], nullptr, 10)));
    if (mode == "photo" && argc == 8)
        return photo(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atoi(argv[6]),
                     static_cast<unsigned>(std::strtoul(argv[7], nullptr, 10)));
    if (mode == "screens" && argc == 3) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return screens(QString::fromLocal8Bit(argv[2]));
    }
    if (mode == "draw" && argc == 9) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return draw(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                    std::atoi(argv[5]), QString::fromLatin1(argv[6]), QString::fromLatin1(argv[7]),
                    std::atoi(argv[8]) == 1);
    }
    std::fprintf(stderr,
                 "usage: %s scan IN.png OUT.jpg BLUR SKEW NOISE QUALITY SEED\n"
                 "       %s photo IN.png OUT.jpg SHIFT SHADE QUALITY SEED\n"
                 "       %s screens OUTDIR\n"
                 "       %s draw IN.txt OUT.png FAMILY PIXELS BACKGROUND FOREGROUND NUMBERS\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
