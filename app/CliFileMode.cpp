#include "app/CliFileMode.h"

#include "app/InputPaths.h"
#include "documents/ImageInput.h"
#include "documents/PdfHelper.h"
#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "layout/Layout.h"
#include "platform/ConsoleLines.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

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

QString q(const std::string &s)
{
    return QString::fromStdString(s);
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

QString sameFileKey(const QString &path)
{
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

// "<absolute folder>/<complete base name><suffix>"
std::string outputName(const std::string &input, const char *suffix)
{
    const QFileInfo fi(q(input));
    return (fi.absolutePath() + "/" + fi.completeBaseName() + suffix).toStdString();
}

// Builds and writes a searchable PDF. Returns false when no complete file was written.
bool writeSearchablePdf(const QVector<PdfPageData> &pages, const std::string &outName,
                        const std::vector<std::string> &inputs)
{
    try {
        const QString key = sameFileKey(q(outName));
        for (const auto &in : inputs) {
            if (sameFileKey(q(in)) == key) {
                cliErr("[cli] failed to write PDF: " + outName + " (it is an input of this run)");
                return false;
            }
        }
        QByteArray bytes;
        if (!PdfTextLayer::buildSearchablePdf(bytes, pages)) {
            cliErr("[cli] failed to build searchable PDF");
            return false;
        }
        QSaveFile file(q(outName));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            cliErr("[cli] failed to write PDF: " + outName);
            return false;
        }
        cliErr("[cli] wrote searchable pdf: " + outName);
        return true;
    } catch (...) {
        cliErr("[cli] PDF generation failed: " + currentExceptionText());
        return false;
    }
}

// The engine's input for one image file, plus its PNG for a searchable PDF. The picture as
// loaded is dropped here, so a batch holds one image's pixels at a time.
struct LoadedImage {
    bool loaded = false;
    QByteArray png;
    QImage onWhite;
};

LoadedImage loadForRecognition(const std::string &path, bool keepPng)
{
    LoadedImage e;
    QImageReader reader(q(path));
    reader.setAutoTransform(false);
    const QImage image = reader.read();
    if (image.isNull())
        return e;
    e.loaded = true;
    if (keepPng)
        e.png = imageToPng(image);
    e.onWhite = imageOnWhite(image);
    return e;
}

// The engine reads the pixels in place: encoding each page as BMP for the engine to decode
// again cost about as much as loading the file. A PDF page comes painted on white already and
// is taken as it is.
std::vector<OcrBlock> recognizePicture(EngineHolder &engine, const QImage &picture)
{
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    return engine.recognizePixels(pixels.constBits(), pixels.width(), pixels.height(),
                                  static_cast<size_t>(pixels.bytesPerLine()));
}

} // namespace

int runCliPdf(EngineHolder &engine, const std::string &path, bool coords, bool layout, const std::string &strategy,
              bool pdf, const std::vector<std::string> &inputs)
{
    const Options o{coords, layout, strategy, pdf};
    try {
        if (!PdfHelper::load(q(path))) {
            cliErr("[cli] failed to load PDF: " + path);
            cliOut(buildFileErrorJson(path, "cannot load PDF"));
            return 1;
        }
        const int pages = PdfHelper::pageCount();
        if (pages <= 0) {
            cliErr("[cli] PDF has no pages: " + path);
            cliOut(buildFileErrorJson(path, "PDF has no pages"));
            PdfHelper::close();
            return 1;
        }
        cliErr("[cli] PDF: " + path + " (" + std::to_string(pages) + " pages)");
        int failed = 0;
        QVector<PdfPageData> pdfPages;
        for (int n = 1; n <= pages; ++n) {
            const std::string label = path + "_page" + std::to_string(n);
            try {
                QImage picture;
                {
                    const QPixmap pm = PdfHelper::renderPage(n - 1, kPdfDpi);
                    if (!pm.isNull())
                        picture = pm.toImage();
                }
                if (picture.isNull()) {
                    cliErr("[cli] failed to render page " + std::to_string(n));
                    cliOut(buildFileErrorJson(label, "cannot render PDF page"));
                    ++failed;
                    continue;
                }
                std::vector<OcrBlock> blocks = recognizePicture(engine, picture);
                layoutBlocks(blocks, o, "[cli] layout failed on page " + std::to_string(n) + ": ");
                cliOut(resultJson(o, blocks, label));
                cliErr("[cli] " + label + ": " + std::to_string(blocks.size()) + " blocks");
                if (pdf) {
                    PdfPageData page;
                    page.imgBytes = imageToPng(picture);
                    page.blocks = std::move(blocks);
                    pdfPages.push_back(std::move(page));
                }
            } catch (...) {
                const std::string text = currentExceptionText();
                cliErr("[cli] page " + std::to_string(n) + " failed: " + text);
                cliOut(buildFileErrorJson(label, text));
                ++failed;
            }
        }
        PdfHelper::close();
        if (pdf && !pdfPages.isEmpty()) {
            std::vector<std::string> guard = inputs;
            guard.push_back(path);
            if (!writeSearchablePdf(pdfPages, outputName(path, "_ocr.pdf"), guard))
                ++failed;
        }
        return failed > 0 ? 1 : 0;
    } catch (...) {
        const std::string text = currentExceptionText();
        cliErr("[cli] PDF processing failed: " + text);
        cliOut(buildFileErrorJson(path, text));
        PdfHelper::close();
        return 1;
    }
}

int runCliFile(const std::string &path, bool coords, bool layout, const std::string &strategy, bool pdf)
{
    if (QFileInfo(q(path)).isDir())
        return runCliFiles({path}, coords, layout, strategy, pdf);

    const Options o{coords, layout, strategy, pdf};
    try {
        cliErr(modeLine(o));
        EngineHolder engine;
        if (isPdfPath(q(path))) {
            cliErr("[cli] loading PDF: " + path);
            cliErr("[cli] initializing OCR engine...");
            if (!engine.init()) {
                cliErr("[cli] OCR init failed");
                cliOut(R"({"code":2,"msg":"OCR init failed"})");
                return 2;
            }
            cliErr("[cli] recognizing PDF...");
            return runCliPdf(engine, path, coords, layout, strategy, pdf, {path});
        }

        cliErr("[cli] loading image: " + path);
        LoadedImage image = loadForRecognition(path, pdf);
        if (!image.loaded) {
            cliErr("[cli] failed to load image");
            cliOut(R"({"code":1,"msg":"cannot load image"})");
            return 1;
        }
        cliErr("[cli] image loaded, " + std::to_string(image.onWhite.width()) + "x" +
               std::to_string(image.onWhite.height()) + " pixels");
        cliErr("[cli] initializing OCR engine...");
        if (!engine.init()) {
            cliErr("[cli] OCR init failed");
            cliOut(R"({"code":2,"msg":"OCR init failed"})");
            return 2;
        }
        cliErr("[cli] recognizing...");
        std::vector<OcrBlock> blocks = recognizePicture(engine, image.onWhite);
        image.onWhite = QImage();
        layoutBlocks(blocks, o, "[cli] layout failed: ");
        cliOut(resultJson(o, blocks, ""));
        cliErr("[cli] done, " + std::to_string(blocks.size())
               + ((o.coords || o.layout) ? " blocks (coords/layout mode)" : " blocks (text mode)"));
        if (pdf && !blocks.empty()) {
            QVector<PdfPageData> pages(1);
            pages[0].imgBytes = image.png;
            pages[0].blocks = blocks;
            if (!writeSearchablePdf(pages, outputName(path, ".pdf"), {path}))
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
    const Options o{coords, layout, strategy, pdf};
    cliErr(modeLine(o) + " (multi-file)");
    const std::vector<std::string> files = expandInputPaths(paths);
    if (files.empty()) {
        cliErr("[cli] no image or PDF files found");
        cliOut(R"({"code":1,"msg":"no image or PDF files found"})");
        return 1;
    }
    const size_t n = files.size();
    cliErr("[cli] found " + std::to_string(n) + " file(s)");
    cliErr("[cli] initializing OCR engine...");
    EngineHolder engine;
    if (!engine.init()) {
        cliErr("[cli] OCR init failed");
        cliOut(R"({"code":2,"msg":"OCR init failed"})");
        return 2;
    }

    // The next image file is loaded while the engine reads the current one, so that decoding
    // it (a few percent of a page's time) no longer adds to the run.
    auto prefetch = [&](size_t i) {
        if (i >= n || isPdfPath(q(files[i])))
            return std::future<LoadedImage>();
        // Deferred as well: without a thread to spare the file is loaded when it is needed.
        return std::async(std::launch::async | std::launch::deferred,
                          [path = files[i], pdf] { return loadForRecognition(path, pdf); });
    };
    std::future<LoadedImage> next = prefetch(0);

    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::string &path = files[i];
        std::future<LoadedImage> current = std::move(next);
        next = prefetch(i + 1);
        cliErr("[cli] (" + std::to_string(i + 1) + "/" + std::to_string(n) + ") " + path);
        // One bad file never ends the batch.
        try {
            if (isPdfPath(q(path))) {
                if (runCliPdf(engine, path, coords, layout, strategy, pdf, files) != 0)
                    ++failed;
                continue;
            }
            LoadedImage image = current.get();
            if (!image.loaded) {
                cliErr("[cli] failed to load image: " + path);
                cliOut(buildFileErrorJson(path, "cannot load image"));
                ++failed;
                continue;
            }
            std::vector<OcrBlock> blocks = recognizePicture(engine, image.onWhite);
            image.onWhite = QImage();
            layoutBlocks(blocks, o, "[cli] layout failed: ");
            cliOut(resultJson(o, blocks, n >= 2 ? path : ""));
            cliErr("[cli] " + path + ": " + std::to_string(blocks.size()) + " blocks");
            if (pdf && !blocks.empty()) {
                QVector<PdfPageData> pages(1);
                pages[0].imgBytes = image.png;
                pages[0].blocks = std::move(blocks);
                if (!writeSearchablePdf(pages, outputName(path, ".pdf"), files))
                    ++failed;
            }
        } catch (...) {
            const std::string text = currentExceptionText();
            cliErr("[cli] processing failed: " + text);
            cliOut(buildFileErrorJson(path, text));
            ++failed;
        }
    }
    cliErr("[cli] done, " + std::to_string(n) + " file(s), " + std::to_string(failed) + " failed");
    return failed > 0 ? 1 : 0;
}
