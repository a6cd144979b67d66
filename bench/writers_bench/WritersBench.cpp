// Times the result writers on page-sized inputs:
//   - result JSON of a dense page (300 blocks, Chinese and ASCII), full and text-only;
//   - XLSX and DOCX of a 200 x 8 table;
//   - a searchable PDF of one A4 scan at 200 dpi (1654 x 2339) with 60 blocks, and of 5 such pages.
// Medians in milliseconds.   Usage: writers_bench [runs]   (default 7)
#include "documents/OfficeWriters.h"
#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Drops only debug messages; warnings and errors still reach stderr between the timing lines.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Runs work `runs` times and returns the middle time in milliseconds after sorting, so with 7 runs
// it is the fourth fastest; runs must be at least 1 for a middle element to exist, which main
// ensures.
double medianMs(int runs, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With an even count, size()/2 picks the upper of the two middle values: 70 runs give index
    // 35.
    return times[times.size() / 2];
}

// Odd indices get the Chinese invoice text and even ones the ASCII line, whose quotes and
// backslash a JSON writer must escape.
std::vector<OcrBlock> pageBlocks(int count, int width)
{
    std::vector<OcrBlock> blocks;
    for (int i = 0; i < count; ++i) {
        OcrBlock b;
        b.text =
            (i % 2) ? "发票号码 No. 0012345 金额合计 ¥1,234.50" : "Line of plain text with \"quotes\" and a \\ path";
        b.score = 0.9f + (i % 10) / 100.0f;
        // Parsed as 40 + (i*36 % 2200), so the rows wrap back up the page: i=61 gives 2236, i=62
        // gives 72.
        const int y = 40 + i * 36 % 2200;
        // Four corners clockwise from the top-left: a box 28 px tall, spanning the page width less
        // 60 px on each side.
        b.box = {60, y, width - 60, y, width - 60, y + 28, 60, y + 28};
        b.angleScore = 0.99f;
        blocks.push_back(b);
    }
    return blocks;
}

// Draws a text line every 36 px on a white page and returns the PNG encoding, so the PDF writer
// gets compressed image bytes to embed.
QByteArray scanPng(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::black);
    for (int y = 60; y < h - 60; y += 36)
        p.drawText(60, y, QStringLiteral("扫描页面的文字 Scanned text line %1 with numbers 12345.67").arg(y));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    // atoi gives 0 for text it cannot read, and max raises that, or any negative value, to 1.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const std::vector<OcrBlock> blocks = pageBlocks(300, 1654);
    size_t jsonSize = 0;
    // The JSON builds run ten times as often as the file writers; the reported size comes from the
    // last run.
    const double full = medianMs(runs * 10, [&] { jsonSize = buildFullResultJson(blocks, "scan.png", "").size(); });
    const double text = medianMs(runs * 10, [&] { buildTextResultJson(blocks, "scan.png", ""); });
    std::printf("result JSON, 300 blocks: full %.3f ms (%zu bytes), text-only %.3f ms\n", full, jsonSize, text);

    QVector<QStringList> table;
    for (int r = 0; r < 200; ++r) {
        QStringList row;
        for (int c = 0; c < 8; ++c)
            row << QStringLiteral("单元格 %1-%2 & <x>").arg(r).arg(c);
        table << row;
    }
    // Output files go into a temporary directory that is removed when dir is destroyed at the end
    // of main.
    QTemporaryDir dir;
    const double xlsx = medianMs(runs, [&] { writeXlsx(dir.filePath("t.xlsx"), table); });
    const double docx = medianMs(runs, [&] { writeDocx(dir.filePath("t.docx"), table); });
    std::printf("XLSX 200 x 8: %.2f ms, DOCX 200 x 8: %.2f ms\n", xlsx, docx);

    PdfPageData page;
    page.imgBytes = scanPng(1654, 2339);
    page.blocks = pageBlocks(60, 1654);
    QByteArray pdf;
    const double one = medianMs(runs, [&] {
        // Cleared before each build so the reported size belongs to one build, not to several runs
        // together.
        pdf.clear();
        PdfTextLayer::buildSearchablePdf(pdf, {page});
    });
    const int oneSize = pdf.size();
    const double five = medianMs(runs, [&] {
        pdf.clear();
        // Five copies of the same page, image and blocks alike.
        PdfTextLayer::buildSearchablePdf(pdf, QVector<PdfPageData>(5, page));
    });
    std::printf("searchable PDF, A4 at 200 dpi, 60 blocks: 1 page %.1f ms (%d bytes), 5 pages %.1f ms (%d bytes)\n",
                one, oneSize, five, pdf.size());
    return 0;
}
