// PDF uploads on "/ocr" and "/ocr-batch", and "/ocr-pdf" (everything into one searchable PDF).
#include "http/OcrHttpServer.h"

#include "documents/PdfHelper.h"
#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "http/EngineBusy.h"
#include "http/MultipartParser.h"
#include "http/RouteHelpers.h"

#include <QDebug>
#include <QDir>
#include <QPixmap>
#include <QTemporaryFile>

#include <memory>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

// The PDF renderer reads files only. A private, unpredictable name in the temporary folder
// keeps other local users from reading or replacing the upload; the file goes when the
// object does.
std::unique_ptr<QTemporaryFile> writeTemporaryPdf(const QByteArray &data)
{
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/ocr_pdf_XXXXXX.pdf"));
    if (!file->open())
        return nullptr;
    if (file->write(data) != data.size() || !file->flush())
        return nullptr;
    file->close();
    return file;
}

// Closes the process-wide open document on every way out, exceptions included.
struct OpenPdf {
    ~OpenPdf() { PdfHelper::close(); }
};

}  // namespace

QByteArray OcrHttpServer::handlePdfUpload(const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                                          const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    const std::string file = upToZero(name);
    auto fileError = [&](const std::string &message) {
        return QByteArray::fromStdString(buildFileErrorJson(file, message));
    };
    try {
        const std::unique_ptr<QTemporaryFile> temp = writeTemporaryPdf(data);
        if (!temp)
            return fileError("cannot create temp file for PDF");
        if (!PdfHelper::load(temp->fileName()))
            return fileError("cannot load PDF");
        OpenPdf open;
        const int pages = PdfHelper::pageCount();
        if (pages <= 0)
            return fileError("PDF has no pages");
        if (pages > kMaxPdfPages)
            return fileError("PDF has too many pages (limit 500)");

        QVector<PdfPageData> collected;
        auto recognizePage = [&](const QImage &image, const QSizeF &pageSize, const QString &layoutWhat) {
            std::vector<OcrBlock> blocks = recognizeImage(image);
            if (layout && !blocks.empty())
                applyLayoutLogged(blocks, layoutStrategy, layoutWhat);
            if (pdf) {
                PdfPageData page;
                page.imgBytes = encodeImage(image, "PNG");
                page.blocks = blocks;
                page.pageSize = pageSize;
                collected.append(page);
            }
            return blocks;
        };
        auto document = [&](const std::vector<OcrBlock> &blocks, const std::string &docName, const std::string &pdfText) {
            return QByteArray::fromStdString(coords || layout ? buildFullResultJson(blocks, docName, pdfText)
                                                              : buildTextResultJson(blocks, docName, pdfText));
        };

        if (pages == 1) {
            const QImage image = PdfHelper::renderPage(0, pdfDpi).toImage();
            if (image.isNull())
                return fileError("cannot render PDF page");
            const std::vector<OcrBlock> blocks =
                recognizePage(image, PdfHelper::pageSize(0), QStringLiteral("layout failed on PDF page"));
            const std::string pdfText = collected.isEmpty() ? std::string() : searchablePdfBase64(collected).toStdString();
            return document(blocks, file, pdfText);
        }

        QByteArray lines;
        for (int i = 0; i < pages; ++i) {
            const int number = i + 1;
            try {
                const QImage image = PdfHelper::renderPage(i, pdfDpi).toImage();
                if (image.isNull()) {
                    lines += fileError("cannot render PDF page " + std::to_string(number)) + '\n';
                    continue;
                }
                const std::vector<OcrBlock> blocks = recognizePage(
                    image, PdfHelper::pageSize(i), QStringLiteral("layout failed on PDF page%1").arg(number));
                lines += document(blocks, file + "_page" + std::to_string(number), std::string()) + '\n';
            } catch (const EngineBusy &) {
                throw;
            } catch (const std::exception &e) {
                lines += fileError("page " + std::to_string(number) + " failed: " + e.what()) + '\n';
            } catch (...) {
                lines += fileError("page " + std::to_string(number) + " failed: unknown error") + '\n';
            }
        }
        if (!collected.isEmpty()) {
            const QByteArray pdfText = searchablePdfBase64(collected);
            if (!pdfText.isEmpty())
                lines += "{\"code\":0,\"pdfPages\":" + QByteArray::number(collected.size()) + ",\"pdf\":\"" + pdfText + "\"}\n";
        }
        return lines;
    } catch (const EngineBusy &) {
        throw;
    } catch (const std::exception &e) {
        return fileError(e.what());
    } catch (...) {
        return fileError("unknown error");
    }
}

HttpReply OcrHttpServer::routeSearchablePdf(const HttpRequest &request, const RequestOptions &o)
{
    const QVector<MultipartPart> parts =
        parseMultipart(request.body, request.headers.value(QStringLiteral("content-type")).toLatin1());
    if (parts.size() > kMaxMultipartParts)
        return {413, kJson, QByteArray::fromStdString(buildErrorJson("too many files in one upload (limit 64)"))};
    if (parts.isEmpty())
        return {400, kJson, QByteArray::fromStdString(buildErrorJson("no image in multipart data"))};

    QVector<PdfPageData> collected;
    auto addPage = [&](const QImage &image, const QSizeF &pageSize) {
        PdfPageData page;
        page.pageSize = pageSize;
        page.blocks = recognizeImage(image);
        if (o.layout && !page.blocks.empty())
            applyLayoutLogged(page.blocks, o.layoutStrategy, QStringLiteral("layout failed"));
        page.imgBytes = encodeImage(image, "PNG");
        collected.append(page);
    };
    for (const MultipartPart &part : parts) {
        if (QString::fromUtf8(part.name).toLower().endsWith(QLatin1String(".pdf"))) {
            const std::unique_ptr<QTemporaryFile> temp = writeTemporaryPdf(part.data);
            if (!temp || !PdfHelper::load(temp->fileName()))
                continue;
            OpenPdf open;
            const int pages = PdfHelper::pageCount();
            if (pages > kMaxPdfPages)
                continue;
            for (int i = 0; i < pages; ++i) {
                const QImage image = PdfHelper::renderPage(i, 150).toImage();
                if (!image.isNull())
                    addPage(image, PdfHelper::pageSize(i));
            }
        } else {
            QImage image;
            try {
                image = flattenOnWhite(decodeImage(part.data, kMaxImagePixels));
            } catch (const InputRejected &) {
                continue;
            }
            addPage(image, QSizeF());
        }
    }
    if (collected.isEmpty())
        return {500, kJson, QByteArray::fromStdString(buildErrorJson("failed to recognize any image"))};
    QByteArray pdf;
    if (!PdfTextLayer::buildSearchablePdf(pdf, collected))
        throw std::runtime_error("cannot build the searchable PDF");
    return {200, "application/pdf", pdf};
}
