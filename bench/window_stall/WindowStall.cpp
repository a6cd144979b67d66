// How long the window's GUI thread goes without running its event loop while the PDF flow
// (or the batch flow) reads a document with the real engine. A 10 ms timer ticks on the GUI
// thread; the longest gap between two ticks is the longest time the window could not repaint
// or answer input. Prints one line per run and the worst of all runs.
//
// Usage: window_stall [--pages N] [--runs N] [--batch] [--autosave] [--pdf FILE] [--searchable OUT]
//                     [--quit-after MS]
//   --pages N        pages of the PDF (default 3), each the A4 test page of engine_bench
//   --runs N         runs of the flow (default 1)
//   --batch          two copies of the PDF go through the batch flow instead
//   --autosave       each page is auto-saved with its picture (the files are written on the GUI thread)
//   --pdf FILE       read this PDF instead of one made of the test page
//   --searchable OUT the searchable PDF is asked for and saved as OUT
//   --quit-after MS  MS after the flow started, the window is closed as a stop signal closes
//                    it; prints how long until it and its work on the pool had ended
// Last, the process's peak resident memory (VmHWM): with --searchable, whether the flow holds
// its pages for the searchable PDF shows there (bench/window_stall/pdf_memory.sh).
#include "mainwindow/controller/WindowController.h"
#include "mainwindow/view/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

// Answers the flow's questions as a user who wants every page, and a searchable PDF saved as
// searchableOut when that is set.
class AllPages : public NullPrompts {
public:
    QString searchableOut;
    PageChoice askPdfPages(int) override { return {true, QStringLiteral("all"), !searchableOut.isEmpty()}; }
    BatchChoice askBatchPages(int, const QList<QPair<QString, int>> &rows) override
    {
        BatchChoice choice;
        choice.accepted = true;
        choice.searchable = !searchableOut.isEmpty();
        for (const auto &row : rows)
            choice.selections.insert(row.first, QStringLiteral("all"));
        return choice;
    }
    QString chooseFileToSave(const QString &, const QString &, const QString &) override { return searchableOut; }
};

long peakResidentKb()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb;
}

bool writePdf(const QString &path, int pages)
{
    const QImage page(QStringLiteral(KARVO_PAGE_PNG));
    if (page.isNull())
        return false;
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(150);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), page);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int pages = 3, runs = 1, quitAfter = -1;
    bool batch = false, autosave = false;
    QString givenPdf, searchableOut;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pages") && i + 1 < argc)
            pages = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--batch"))
            batch = true;
        else if (!std::strcmp(argv[i], "--autosave"))
            autosave = true;
        else if (!std::strcmp(argv[i], "--pdf") && i + 1 < argc)
            givenPdf = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--searchable") && i + 1 < argc)
            searchableOut = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--quit-after") && i + 1 < argc)
            quitAfter = std::max(0, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: %s [--pages N] [--runs N] [--batch] [--autosave] [--pdf FILE] "
                         "[--searchable OUT] [--quit-after MS]\n",
                         argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    // The renderer's page-by-page trace would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QTemporaryDir dir;
    // Settings, history and auto-save of this run stay in the temporary folder.
    qputenv("HOME", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
    QString pdf = dir.path() + QStringLiteral("/pages.pdf");
    const QString copy = dir.path() + QStringLiteral("/copy.pdf");
    if (!givenPdf.isEmpty()) {
        // The copy is the batch's second PDF only (a given PDF may be gigabytes).
        if (batch && !QFile::copy(givenPdf, copy)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(givenPdf));
            return 1;
        }
        pdf = givenPdf;
    } else if (!writePdf(pdf, pages) || !writePdf(copy, pages)) {
        std::fprintf(stderr, "cannot write the test PDF from %s\n", KARVO_PAGE_PNG);
        return 1;
    }

    auto owned = std::make_unique<WindowController>();
    auto window = std::make_unique<MainWindow>(*owned);
    WindowController &controller = *owned;
    if (!controller.work().engine()) {
        std::fprintf(stderr, "the engine did not start\n");
        return 1;
    }
    AllPages answers;
    answers.searchableOut = searchableOut;
    // The flows ask these answers instead of the window's dialogs.
    controller.attachView(&answers, nullptr);
    WindowOptions options = controller.settings().options();
    options.auto_save = autosave;
    options.save_original_image = autosave;
    options.auto_save_path = dir.path() + QStringLiteral("/saved");
    controller.settings().replace(options);

    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0, worst = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    for (int run = 0; run < runs; ++run) {
        // The flow is started from the event loop, as a drop or the import button does.
        longestGap = 0;
        clock.start();
        lastTick = 0;
        ticker.start();
        bool started = false;
        QTimer::singleShot(20, [&] {
            started = true;
            if (batch)
                controller.flows().processFiles({pdf, copy});
            else
                controller.flows().processPdf(pdf);
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (started && !controller.job().busy())
                loop.quit();
        });
        poll.start(5);
        if (quitAfter >= 0)
            QTimer::singleShot(20 + quitAfter, &loop, &QEventLoop::quit);
        loop.exec();
        if (quitAfter >= 0) {
            // As a stop signal ends the window: the loop has returned, the window and its
            // controller go, and the process waits for the pool before it exits.
            QElapsedTimer ending;
            ending.start();
            window.reset();
            owned.reset();
            QThreadPool::globalInstance()->waitForDone();
            std::printf("closed %d ms after the flow started: the window and its work ended in %lld ms\n", quitAfter,
                        static_cast<long long>(ending.elapsed()));
            return 0;
        }
        // One more tick after the end, so a stall that ended the flow is counted.
        QEventLoop after;
        QTimer::singleShot(30, &after, &QEventLoop::quit);
        after.exec();
        ticker.stop();
        const qint64 total = clock.elapsed();
        worst = std::max(worst, longestGap);
        std::printf("run %d: %s of %d page(s) in %lld ms, longest GUI stall %lld ms\n", run + 1,
                    batch ? "batch" : "PDF flow", batch ? 2 * pages : pages, static_cast<long long>(total),
                    static_cast<long long>(longestGap));
    }
    std::printf("longest GUI stall over %d run(s): %lld ms\n", runs, static_cast<long long>(worst));
    std::printf("peak resident memory: %ld MB\n", peakResidentKb() / 1024);
    return 0;
}
