// Rendering time of an A4 text page at 150 dpi through PdfDocument, next to pdftoppm
// (poppler-utils) on the same file. Both sit on the same Poppler, so the ratio shows what
// our layer adds: the backend's compositing, the copy into the picture, the pixmap.
// The document repeats the page, so that pdftoppm's process start-up (fontconfig, about
// 100 ms) is spread over many pages; the single-page figures are printed as well.
//
//   pdf_bench [runs] [pages] [page.png]
//     defaults 5 and 20; medians, milliseconds per page; page.png keeps one rendering
#include "documents/PdfDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

QString writeTextPages(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font("DejaVu Serif");
    font.setPixelSize(10);
    painter.setFont(font);
    const QString line = "The quick brown fox jumps over the lazy dog; 0123456789, "
                         "Pack my box with five dozen liquor jugs.";
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        for (int row = 0; row < 64; ++row)
            painter.drawText(QPointF(56, 60 + row * 11.5), line);
    }
    painter.end();
    return path;
}

double medianMs(int runs, const std::function<bool()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "run failed\n");
            return -1;
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    qInstallMessageHandler(quietMessages);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int pages = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    QTemporaryDir dir;
    const QString single = writeTextPages(dir.filePath("a4-text.pdf"), 1);
    const QString many = writeTextPages(dir.filePath("a4-text-many.pdf"), pages);

    auto pdftoppm = [&](const QString &pdf) {
        return QProcess::execute("pdftoppm", {"-r", "150", pdf, dir.filePath("page")}) == 0;
    };
    auto pdfDocument = [&](const QString &pdf) {
        const PdfDocument document(pdf);
        bool ok = document.isOpen();
        const int count = document.pageCount();
        for (int page = 0; ok && page < count; ++page)
            ok = !document.renderPage(page, 150).isNull();
        return ok;
    };
    pdfDocument(single);  // first use binds the library and warms the font caches
    if (argc > 3) {
        const PdfDocument document(single);
        document.renderPage(0, 150).save(QString::fromLocal8Bit(argv[3]));
    }

    const double toolMany = medianMs(runs, [&] { return pdftoppm(many); }) / pages;
    const double oursMany = medianMs(runs, [&] { return pdfDocument(many); }) / pages;
    const double toolSingle = medianMs(runs, [&] { return pdftoppm(single); });
    const double oursSingle = medianMs(runs, [&] { return pdfDocument(single); });

    std::printf("A4 text page at 150 dpi (1239 x 1754), median of %d runs, ms per page\n", runs);
    std::printf("  %d-page document:  pdftoppm %8.2f   PdfDocument %8.2f   ratio %.2f\n", pages, toolMany, oursMany,
                oursMany / toolMany);
    std::printf("  1-page document:   pdftoppm %8.2f   PdfDocument %8.2f   ratio %.2f"
                "  (pdftoppm includes its process start-up)\n",
                toolSingle, oursSingle, oursSingle / toolSingle);
    return 0;
}
