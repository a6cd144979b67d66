#include "app/CliFileMode.h"

#include "app/InputPaths.h"
#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "layout/Layout.h"
#include "platform/ConsoleLines.h"
#include "platform/FileNames.h"
#include "platform/FreshFile.h"
#include "platform/InputFile.h"
#include "platform/QuitSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <future>

namespace {

constexpr int kPdfDpi = 150;

struct Options {
    bool coords;
    bool layout;
    std::string strategy;
    bool pdf;
};

std::string modeLine(const Options &o)
{
    std::string s = "[cli] mode: ";
    s += o.coords ? "coords" : "text";
    if (o.layout)
        s += " + layout(" + o.strategy + ")";
    if (o.pdf)
        s += " + pdf";
    return s;
}

std::string resultJson(const Options &o, const std::vector<OcrBlock> &blocks, const std::string &file)
{
    return (o.coords || o.layout) ? buildFullResultJson(blocks, file, "") : buildTextResultJson(blocks, file, "");
}

// The file a path of this mode names (paths are kept as shownFileName writes them).
QString q(const std::string &s)
{
    return fileNameFromShown(s);
}

// Lays the blocks out; on failure reports it and leaves them as they stand.
void layoutBlocks(std::vector<OcrBlock> &blocks, const Options &o, const std::string &failPrefix)
{
    if (!o.layout || blocks.empty())
        return;
    try {
        applyLayout(blocks, o.strategy);
    } catch (...) {
        cliErr(failPrefix + currentExceptionText());
    }
}

// Writes a searchable PDF next to its input as "<complete base name><tag>.pdf", or under the
// next free name when that one is taken. When no complete file was written, the input gets a
// failing document of its own (its result document is out already) and false is returned.
bool writeSearchablePdf(const QVector<PdfPageData> &pages, const std::string &input, const char *tag)
{
    const QFileInfo in(absoluteFileName(q(input)));
    const QString stem = in.completeBaseName() + QLatin1String(tag);
    const std::string wanted = shownFileName(in.absolutePath() + "/" + stem + ".pdf");
    std::string failure;
    try {
        QByteArray bytes;
        QString error;
        if (!PdfTextLayer::buildSearchablePdf(bytes, pages)) {
            cliErr("[cli] failed to build searchable PDF");
            failure = "cannot build searchable PDF";
        } else if (const QString written =
                       writeFreshFile(in.absolutePath(), stem, QStringLiteral(".pdf"), bytes, &error);
                   written.isEmpty()) {
            cliErr("[cli] failed to write PDF: " + wanted + " (" + error.toStdString() + ")");
            failure = "cannot write searchable PDF: " + error.toStdString();
        } else {
            cliErr("[cli] wrote searchable pdf: " + shownFileName(written));
            return true;
        }
    } catch (...) {
        const std::string text = currentExceptionText();
        cliErr("[cli] PDF generation failed: " + text);
        failure = "searchable PDF failed: " + text;
    }
    cliOut(buildFileErrorJson(input, failure));
    return false;
}

// The engine's input for one image file, plus its PNG for a searchable PDF. The picture as
// loaded is dropped here, so a batch holds the pixels of two images at a time: the one being
// read and the next.
struct LoadedImage {
    bool loaded = false;
    std::string error;   // the answer's "msg" when not loaded
    std::string detail;  // why, for the progress line
    QByteArray png;
    EngineInput input;
    std::string unread;  // what of the file was not read, when it holds several pictures
};

LoadedImage loadForRecognition(const std::string &path, bool keepPng)
{
    LoadedImage e;
    e.error = "cannot load image";
    QFile file;
    QString reason;
    if (!openRegularFile(file, q(path), &reason)) {
        e.detail = reason.toStdString();
        return e;
    }
    ImageRead read = readImageWithin(&file);
    if (read.status == ImageRead::TooLarge) {
        e.error = imageTooLargeText();
        e.detail = std::to_string(read.size.width()) + " x " + std::to_string(read.size.height()) + " pixels";
        return e;
    }
    if (read.status != ImageRead::Ok)
        return e;
    e.loaded = true;
    e.error.clear();
    if (read.imageCount > 1)
        e.unread = "only the first of " + std::to_string(read.imageCount) + (read.animation ? " frames" : " pages")
                   + " was read";
    // The PDF page shows the picture as loaded, transparency included.
    if (keepPng)
        e.png = imageToPng(read.image);
    e.input = engineInput(read.image);
    return e;
}

std::string withDetail(const std::string &line, const std::string &detail)
{
    return detail.empty() ? line : line + ": " + detail;
}

// Why a run ends before its last file or page ("by SIGTERM"), or empty while it goes on: a
// stop signal, or standard output that no longer takes the results.
std::string stopReason()
{
    if (const int signal = QuitSignals::requested())
        return "by " + std::string(QuitSignals::name(signal));
    if (standardOutputLost())
        return "on a failed write to standard output";
    return {};
}

// The exit code of a run that stopped early. For a signal, what a shell reports for a
// process the signal ended, so callers can tell an incomplete run from a finished one.
int stoppedExitCode()
{
    const int signal = QuitSignals::requested();
    return signal != 0 ? 128 + signal : 1;
}

} // namespace

int runCliPdf(EngineHolder &engine, const std::string &path, bool coords, bool layout, const std::string &strategy,
              bool pdf, bool *stopped)
{
    const Options o{coords, layout, strategy, pdf};
    try {
        PdfDocument document(q(path));
        if (!document.isOpen()) {
            cliErr("[cli] failed to load PDF: " + path);
            cliOut(buildFileErrorJson(path, "cannot load PDF"));
            return 1;
        }
        const int pages = document.pageCount();
        if (pages <= 0) {
            cliErr("[cli] PDF has no pages: " + path);
            cliOut(buildFileErrorJson(path, "PDF has no pages"));
            return 1;
        }
        cliErr("[cli] PDF: " + path + " (" + std::to_string(pages) + " pages)");
        int failed = 0;
        bool stoppedEarly = false;
        QVector<PdfPageData> pdfPages;
        for (int n = 1; n <= pages; ++n) {
            // A long document is where a stop request waits longest: it is honoured between
            // pages, and an incomplete document gets no searchable PDF.
            if (const std::string reason = stopReason(); !reason.empty()) {
                cliErr("[cli] stopped " + reason + " before page " + std::to_string(n) + " of " + path);
                stoppedEarly = true;
                break;
            }
            const std::string label = path + "_page" + std::to_string(n);
            try {
                const QImage picture = document.renderPage(n - 1, kPdfDpi);
                if (picture.isNull()) {
                    cliErr("[cli] failed to render page " + std::to_string(n));
                    cliOut(buildFileErrorJson(label, "cannot render PDF page"));
                    ++failed;
                    continue;
                }
                std::vector<OcrBlock> blocks = engine.recognize(engineInput(picture).pixels());
                layoutBlocks(blocks, o, "[cli] layout failed on page " + std::to_string(n) + ": ");
                cliOut(resultJson(o, blocks, label));
                cliErr("[cli] " + label + ": " + std::to_string(blocks.size()) + " blocks");
                if (pdf) {
                    PdfPageData page;
                    page.imgBytes = imageToPng(picture);
                    page.blocks = std::move(blocks);
                    page.pageSize = document.pageSize(n - 1);
                    pdfPages.push_back(std::move(page));
                }
            } catch (...) {
                const std::string text = currentExceptionText();
                cliErr("[cli] page " + std::to_string(n) + " failed: " + text);
                cliOut(buildFileErrorJson(label, text));
                ++failed;
            }
        }
        document.close();
        if (stopped)
            *stopped = stoppedEarly;
        if (pdf && !stoppedEarly && !pdfPages.isEmpty()) {
            if (!writeSearchablePdf(pdfPages, path, "_ocr"))
                ++failed;
        }
        return (failed > 0 || stoppedEarly) ? 1 : 0;
    } catch (...) {
        const std::string text = currentExceptionText();
        cliErr("[cli] PDF processing failed: " + text);
        cliOut(buildFileErrorJson(path, text));
        return 1;
    }
}

int runCliFile(const std::string &path, bool coords, bool layout, const std::string &strategy, bool pdf)
{
    QuitSignals::install();
    const PathCheck check = checkInputPath(q(path));
    if (check.kind == PathKind::Folder)
        return runCliFiles({path}, coords, layout, strategy, pdf);

    const Options o{coords, layout, strategy, pdf};
    try {
        cliErr(modeLine(o));
        EngineHolder engine;
        if (isPdfPath(q(path))) {
            cliErr("[cli] loading PDF: " + path);
            if (check.kind != PathKind::RegularFile) {
                cliErr("[cli] failed to load PDF: " + path + " (" + check.reason.toStdString() + ")");
                cliOut(buildFileErrorJson(path, "cannot load PDF"));
                return 1;
            }
            cliErr("[cli] initializing OCR engine...");
            if (!engine.init()) {
                cliErr("[cli] OCR init failed");
                cliOut(buildErrorJson("OCR init failed", 2));
                return 2;
            }
            cliErr("[cli] recognizing PDF...");
            bool stopped = false;
            const int code = runCliPdf(engine, path, coords, layout, strategy, pdf, &stopped);
            return stopped ? stoppedExitCode() : code;
        }

        cliErr("[cli] loading image: " + path);
        LoadedImage image;
        if (check.kind == PathKind::RegularFile) {
            image = loadForRecognition(path, pdf);
        } else {
            image.error = "cannot load image";
            image.detail = check.reason.toStdString();
        }
        if (!image.loaded) {
            cliErr(withDetail("[cli] failed to load image", image.detail));
            cliOut(buildErrorJson(image.error));
            return 1;
        }
        if (!image.unread.empty())
            cliErr("[cli] " + path + ": " + image.unread);
        cliErr("[cli] image loaded, " + std::to_string(image.input.image().width()) + "x"
               + std::to_string(image.input.image().height()) + " pixels");
        cliErr("[cli] initializing OCR engine...");
        if (!engine.init()) {
            cliErr("[cli] OCR init failed");
            cliOut(buildErrorJson("OCR init failed", 2));
            return 2;
        }
        cliErr("[cli] recognizing...");
        std::vector<OcrBlock> blocks = engine.recognize(image.input.pixels());
        image.input = EngineInput();
        layoutBlocks(blocks, o, "[cli] layout failed: ");
        cliOut(resultJson(o, blocks, ""));
        cliErr("[cli] done, " + std::to_string(blocks.size())
               + ((o.coords || o.layout) ? " blocks (coords/layout mode)" : " blocks (text mode)"));
        if (pdf && !blocks.empty()) {
            QVector<PdfPageData> pages(1);
            pages[0].imgBytes = image.png;
            pages[0].blocks = blocks;
            if (!writeSearchablePdf(pages, path, ""))
                return 1;
        }
        return 0;
    } catch (...) {
        const std::string text = currentExceptionText();
        cliErr("[cli] processing failed: " + text);
        cliOut(buildFileErrorJson(path, text));
        return 1;
    }
}

int runCliFiles(const std::vector<std::string> &paths, bool coords, bool layout, const std::string &strategy,
                bool pdf)
{
    QuitSignals::install();
    const Options o{coords, layout, strategy, pdf};
    cliErr(modeLine(o) + " (multi-file)");
    const std::vector<InputEntry> entries = expandInputPaths(paths);
    // Paths that cannot be read are answered first, each with its own document.
    std::vector<std::string> files;
    size_t skipped = 0;
    for (const InputEntry &entry : entries) {
        if (entry.problem.empty()) {
            files.push_back(entry.path);
            continue;
        }
        cliErr("[cli] skipped " + entry.path + ": " + entry.problem);
        cliOut(buildFileErrorJson(entry.path, entry.problem));
        ++skipped;
    }
    if (files.empty()) {
        cliErr("[cli] no image or PDF files found");
        cliOut(buildErrorJson("no image or PDF files found"));
        return 1;
    }
    const size_t n = files.size();
    // A reader of several documents needs to know which input each one answers.
    const bool nameFiles = entries.size() >= 2;
    cliErr("[cli] found " + std::to_string(n) + " file(s)");
    cliErr("[cli] initializing OCR engine...");
    EngineHolder engine;
    if (!engine.init()) {
        cliErr("[cli] OCR init failed");
        cliOut(buildErrorJson("OCR init failed", 2));
        return 2;
    }

    // The next image file is loaded and made ready for the engine while the engine reads the
    // current one, so that this work no longer adds to the run.
    auto prefetch = [&](size_t i) {
        if (i >= n || isPdfPath(q(files[i])))
            return std::future<LoadedImage>();
        // Deferred as well: without a thread to spare the file is loaded when it is needed.
        return std::async(std::launch::async | std::launch::deferred,
                          [path = files[i], pdf] { return loadForRecognition(path, pdf); });
    };
    std::future<LoadedImage> next = prefetch(0);

    size_t failed = 0;
    size_t done = 0;
    bool stoppedInPdf = false;
    for (size_t i = 0; i < n && stopReason().empty(); ++i, ++done) {
        const std::string &path = files[i];
        std::future<LoadedImage> current = std::move(next);
        next = prefetch(i + 1);
        cliErr("[cli] (" + std::to_string(i + 1) + "/" + std::to_string(n) + ") " + path);
        // One bad file never ends the batch.
        try {
            if (isPdfPath(q(path))) {
                bool stopped = false;
                if (runCliPdf(engine, path, coords, layout, strategy, pdf, &stopped) != 0)
                    ++failed;
                stoppedInPdf = stoppedInPdf || stopped;
                continue;
            }
            LoadedImage image = current.get();
            if (!image.loaded) {
                cliErr(withDetail("[cli] failed to load image: " + path, image.detail));
                cliOut(buildFileErrorJson(path, image.error));
                ++failed;
                continue;
            }
            if (!image.unread.empty())
                cliErr("[cli] " + path + ": " + image.unread);
            std::vector<OcrBlock> blocks = engine.recognize(image.input.pixels());
            image.input = EngineInput();
            layoutBlocks(blocks, o, "[cli] layout failed: ");
            cliOut(resultJson(o, blocks, nameFiles ? path : ""));
            cliErr("[cli] " + path + ": " + std::to_string(blocks.size()) + " blocks");
            if (pdf && !blocks.empty()) {
                QVector<PdfPageData> pages(1);
                pages[0].imgBytes = image.png;
                pages[0].blocks = std::move(blocks);
                if (!writeSearchablePdf(pages, path, ""))
                    ++failed;
            }
        } catch (...) {
            const std::string text = currentExceptionText();
            cliErr("[cli] processing failed: " + text);
            cliOut(buildFileErrorJson(path, text));
            ++failed;
        }
    }
    // One summary: a run that stopped early does not also call itself done.
    const std::string stopped = (done < n || stoppedInPdf) ? stopReason() : std::string();
    std::string summary = stopped.empty() ? "[cli] done, " + std::to_string(n) + " file(s)"
                                          : "[cli] stopped " + stopped + " after " + std::to_string(done) + " of "
                                                + std::to_string(n) + " file(s)";
    summary += ", " + std::to_string(failed) + " failed";
    if (skipped > 0)
        summary += ", " + std::to_string(skipped) + " skipped";
    cliErr(summary);
    if (!stopped.empty())
        return stoppedExitCode();
    return (failed > 0 || skipped > 0) ? 1 : 0;
}
