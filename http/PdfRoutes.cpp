// PDF uploads on "/ocr" and "/ocr-batch", and "/ocr-pdf" (everything into one searchable PDF).
#include "http/RecognitionWork.h"

#include "documents/FileKinds.h"
#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "documents/ResultJson.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/OcrHttpServer.h"
#include "http/ReplyBody.h"
#include "http/RouteHelpers.h"
#include "documents/SearchablePdfFile.h"
#include "http/PdfInReply.h"

#include <memory>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

}  // namespace

void RecognitionWork::handlePdfUpload(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords,
                                      bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    const std::string file = upToZero(name);
    auto fileError = [&](const std::string &message) { return buildFileErrorJson(file, message); };
    // An unexpected failure replaces whatever this file had written with its error document.
    const qint64 start = out.size();
    try {
        std::unique_ptr<WorkFile> temp = std::make_unique<WorkFile>(*control_, data);
        if (temp->path().isEmpty())
            return out.append(fileError("cannot create temp file for PDF"));
        PdfDocument document(temp->path());
        if (!document.isOpen())
            return out.append(fileError("cannot load PDF"));
        const int pages = document.pageCount();
        if (pages == 0)
            return out.append(fileError("PDF has no pages"));
        if (!takePages(pages))
            return out.append(fileError(tooManyPagesMessage()));

        // Each page goes into the searchable PDF as soon as it is recognised.
        std::unique_ptr<SearchablePdfFile> searchable;
        if (pdf)
            searchable = std::make_unique<SearchablePdfFile>("[http]");
        auto recognizePage = [&](const QImage &image, const QSizeF &pageSize, const QString &layoutWhat) {
            const EngineInput input = engineInput(image);
            std::vector<OcrBlock> blocks = recognizeImage(input);
            if (layout && !blocks.empty())
                applyLayoutLogged(blocks, layoutStrategy, layoutWhat);
            if (searchable)
                searchable->addPage(input.image(), blocks, pageSize);
            return blocks;
        };
        auto resultDocument = [&](const std::vector<OcrBlock> &blocks, const std::string &docName,
                                  const std::string &pdfText) {
            return coords || layout ? buildFullResultJson(blocks, docName, pdfText)
                                    : buildTextResultJson(blocks, docName, pdfText);
        };
        auto withPdf = [&] { return searchable && searchable->pageCount() > 0 && searchable->finish(); };

        if (pages == 1) {
            const QImage image = renderPdfPage(document, 0, pdfDpi);
            const QSizeF pageSize = document.pageSize(0);
            document.close();
            temp.reset();
            if (image.isNull())
                return out.append(fileError("cannot render PDF page"));
            const std::vector<OcrBlock> blocks =
                recognizePage(image, pageSize, QStringLiteral("layout failed on PDF page"));
            if (withPdf())
                return appendDocumentWithPdf(out, resultDocument(blocks, file, kPdfPlaceholder), *searchable);
            return out.append(resultDocument(blocks, file, std::string()));
        }

        for (int i = 0; i < pages; ++i) {
            const int number = i + 1;
            std::string line;
            try {
                const QImage image = renderPdfPage(document, i, pdfDpi);
                if (image.isNull()) {
                    line = fileError("cannot render PDF page " + std::to_string(number));
                } else {
                    const std::vector<OcrBlock> blocks = recognizePage(
                        image, document.pageSize(i), QStringLiteral("layout failed on PDF page%1").arg(number));
                    line = resultDocument(blocks, file + "_page" + std::to_string(number), std::string());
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
        document.close();
        temp.reset();
        control_->throwIfCancelled();
        if (withPdf())
            appendDocumentWithPdf(out, buildPdfSummaryJson(searchable->pageCount(), kPdfPlaceholder) + '\n',
                                  *searchable);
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
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(tooManyPartsMessage()))};
    if (parts.isEmpty())
        return {400, kJson, QByteArray::fromStdString(buildErrorJson("no image in multipart data"))};

    // One document comes out of the whole request: rather than leave pages out of it, a
    // request over the allowance is refused before any page is recognised.
    struct Document {
        std::unique_ptr<WorkFile> file;  // PDF parts that could be loaded
        PdfDocument pdf;
        int pages = 0;
        const MultipartPart *image = nullptr;  // or an image part
    };
    std::vector<Document> documents;
    int total = 0;
    for (const MultipartPart &part : parts) {
        Document d;
        if (isPdfPath(QString::fromUtf8(part.name))) {
            d.file = std::make_unique<WorkFile>(*control_, part.data);
            if (d.file->path().isEmpty() || !d.pdf.open(d.file->path()))
                continue;
            d.pages = d.pdf.pageCount();
        } else {
            d.image = &part;
            d.pages = 1;
        }
        total += d.pages;
        documents.push_back(std::move(d));
    }
    if (!takePages(total))
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(tooManyPagesMessage()))};

    // Each page goes into the document as soon as it is recognised, and the reply is sent
    // from the document's file.
    SearchablePdfFile document("[http]");
    auto addPage = [&](const EngineInput &input, const QSizeF &pageSize) {
        std::vector<OcrBlock> blocks = recognizeImage(input);
        if (o.layout && !blocks.empty())
            applyLayoutLogged(blocks, o.layoutStrategy, QStringLiteral("layout failed"));
        document.addPage(input.image(), blocks, pageSize);
    };
    for (Document &d : documents) {
        if (d.file) {
            for (int i = 0; i < d.pages; ++i) {
                const QImage image = renderPdfPage(d.pdf, i, 150);
                if (!image.isNull())
                    addPage(engineInput(image), d.pdf.pageSize(i));
            }
            d.pdf.close();
            d.file.reset();
        } else {
            EngineInput input;
            try {
                input = engineInput(decodeImage(d.image->data));
            } catch (const InputRejected &) {
                continue;
            }
            addPage(input, QSizeF());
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
