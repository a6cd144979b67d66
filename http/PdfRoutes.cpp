// PDF uploads on "/ocr" and "/ocr-batch", and "/ocr-pdf" (everything into one searchable PDF).
#include "http/RecognitionWork.h"

#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/OcrHttpServer.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "http/SearchablePdfFile.h"

#include <QDir>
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

bool isPdfName(const QByteArray &name)
{
    return QString::fromUtf8(name).toLower().endsWith(QLatin1String(".pdf"));
}

}  // namespace

void RecognitionWork::handlePdfUpload(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords,
                                      bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    const std::string file = upToZero(name);
    auto fileError = [&](const std::string &message) { return buildFileErrorJson(file, message); };
    // An unexpected failure replaces whatever this file had written with its error document.
    const qint64 start = out.size();
    try {
        const std::unique_ptr<QTemporaryFile> temp = writeTemporaryPdf(data);
        if (!temp)
            return out.append(fileError("cannot create temp file for PDF"));
        const QString path = temp->fileName();
        const int pages = pdfPageCount(path);
        if (pages < 0)
            return out.append(fileError("cannot load PDF"));
        if (pages == 0)
            return out.append(fileError("PDF has no pages"));
        if (!takePages(pages))
            return out.append(fileError(kTooManyPagesMessage));

        // Each page goes into the searchable PDF as soon as it is recognised.
        std::unique_ptr<SearchablePdfFile> searchable;
        if (pdf)
            searchable = std::make_unique<SearchablePdfFile>();
        auto recognizePage = [&](const QImage &image, const QSizeF &pageSize, const QString &layoutWhat) {
            std::vector<OcrBlock> blocks = recognizeImage(image);
            if (layout && !blocks.empty())
                applyLayoutLogged(blocks, layoutStrategy, layoutWhat);
            if (searchable)
                searchable->addPage(image, blocks, pageSize);
            return blocks;
        };
        auto document = [&](const std::vector<OcrBlock> &blocks, const std::string &docName, const std::string &pdfText) {
            return coords || layout ? buildFullResultJson(blocks, docName, pdfText)
                                    : buildTextResultJson(blocks, docName, pdfText);
        };
        auto withPdf = [&] { return searchable && searchable->pageCount() > 0 && searchable->finish(); };

        if (pages == 1) {
            QSizeF pageSize;
            const QImage image = renderPdfPage(path, 0, pdfDpi, &pageSize);
            if (image.isNull())
                return out.append(fileError("cannot render PDF page"));
            const std::vector<OcrBlock> blocks =
                recognizePage(image, pageSize, QStringLiteral("layout failed on PDF page"));
            if (withPdf())
                return appendDocumentWithPdf(out, document(blocks, file, kPdfPlaceholder), *searchable);
            return out.append(document(blocks, file, std::string()));
        }

        for (int i = 0; i < pages; ++i) {
            const int number = i + 1;
            std::string line;
            try {
                QSizeF pageSize;
                const QImage image = renderPdfPage(path, i, pdfDpi, &pageSize);
                if (image.isNull()) {
                    line = fileError("cannot render PDF page " + std::to_string(number));
                } else {
                    const std::vector<OcrBlock> blocks = recognizePage(
                        image, pageSize, QStringLiteral("layout failed on PDF page%1").arg(number));
                    line = document(blocks, file + "_page" + std::to_string(number), std::string());
                }
            } catch (const EngineBusy &) {
                throw;
            } catch (const WorkCancelled &) {
                throw;
            } catch (const std::exception &e) {
                line = fileError("page " + std::to_string(number) + " failed: " + e.what());
            } catch (...) {
                line = fileError("page " + std::to_string(number) + " failed: unknown error");
            }
            out.append(line + '\n');
        }
        control_->throwIfCancelled();
        if (withPdf()) {
            const std::string summary = "{\"code\":0,\"pdfPages\":" + std::to_string(searchable->pageCount())
                                        + ",\"pdf\":\"" + kPdfPlaceholder + "\"}\n";
            appendDocumentWithPdf(out, summary, *searchable);
        }
    } catch (const EngineBusy &) {
        throw;
    } catch (const WorkCancelled &) {
        throw;
    } catch (const std::exception &e) {
        out.truncate(start);
        out.append(fileError(e.what()));
    } catch (...) {
        out.truncate(start);
        out.append(fileError("unknown error"));
    }
}

HttpReply RecognitionWork::searchablePdfRoute(const HttpRequest &request, const RequestOptions &o)
{
    const QVector<MultipartPart> parts =
        parseMultipart(request.body, request.headers.value(QStringLiteral("content-type")).toLatin1());
    if (parts.size() > kMaxMultipartParts)
        return {413, kJson, QByteArray::fromStdString(buildErrorJson("too many files in one upload (limit 64)"))};
    if (parts.isEmpty())
        return {400, kJson, QByteArray::fromStdString(buildErrorJson("no image in multipart data"))};

    // One document comes out of the whole request: rather than leave pages out of it, a
    // request over the allowance is refused before any page is recognised.
    struct Document {
        std::unique_ptr<QTemporaryFile> file;  // PDF parts that could be loaded
        int pages = 0;
        const MultipartPart *image = nullptr;  // or an image part
    };
    std::vector<Document> documents;
    int total = 0;
    for (const MultipartPart &part : parts) {
        Document d;
        if (isPdfName(part.name)) {
            d.file = writeTemporaryPdf(part.data);
            if (!d.file)
                continue;
            d.pages = pdfPageCount(d.file->fileName());
            if (d.pages <= 0)
                continue;
        } else {
            d.image = &part;
            d.pages = 1;
        }
        total += d.pages;
        documents.push_back(std::move(d));
    }
    if (!takePages(total))
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(kTooManyPagesMessage))};

    // Each page goes into the document as soon as it is recognised, and the reply is sent
    // from the document's file.
    SearchablePdfFile document;
    auto addPage = [&](const QImage &image, const QSizeF &pageSize) {
        std::vector<OcrBlock> blocks = recognizeImage(image);
        if (o.layout && !blocks.empty())
            applyLayoutLogged(blocks, o.layoutStrategy, QStringLiteral("layout failed"));
        document.addPage(image, blocks, pageSize);
    };
    for (Document &d : documents) {
        if (d.file) {
            const QString path = d.file->fileName();
            for (int i = 0; i < d.pages; ++i) {
                QSizeF pageSize;
                const QImage image = renderPdfPage(path, i, 150, &pageSize);
                if (!image.isNull())
                    addPage(image, pageSize);
            }
            d.file.reset();
        } else {
            QImage image;
            try {
                image = flattenOnWhite(decodeImage(d.image->data, OcrHttpServer::kMaxImagePixels));
            } catch (const InputRejected &) {
                continue;
            }
            addPage(image, QSizeF());
        }
    }
    if (document.pageCount() == 0)
        return {500, kJson, QByteArray::fromStdString(buildErrorJson("failed to recognize any image"))};
    control_->throwIfCancelled();
    if (!document.finish())
        throw std::runtime_error("cannot build the searchable PDF");
    HttpReply reply(200, "application/pdf", QByteArray());
    reply.bodyFile = document.file();
    return reply;
}
