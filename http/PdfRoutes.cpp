// PDF uploads on "/ocr" and "/ocr-batch", and "/ocr-pdf" (everything into one searchable PDF).
#include "http/RecognitionWork.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/OcrHttpServer.h"
#include "http/RouteHelpers.h"

#include <memory>

namespace {

const QByteArray kJson = "application/json; charset=utf-8";

}  // namespace

QByteArray RecognitionWork::handlePdfUpload(const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                                            const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    const std::string file = upToZero(name);
    auto fileError = [&](const std::string &message) {
        return QByteArray::fromStdString(buildFileErrorJson(file, message));
    };
    try {
        std::unique_ptr<WorkFile> temp = std::make_unique<WorkFile>(*control_, data);
        if (temp->path().isEmpty())
            return fileError("cannot create temp file for PDF");
        PdfDocument document(temp->path());
        if (!document.isOpen())
            return fileError("cannot load PDF");
        const int pages = document.pageCount();
        if (pages == 0)
            return fileError("PDF has no pages");
        if (!takePages(pages))
            return fileError(tooManyPagesMessage());

        QVector<PdfPageData> collected;
        auto recognizePage = [&](const QImage &image, const QSizeF &pageSize, const QString &layoutWhat) {
            const EngineInput input = engineInput(image);
            std::vector<OcrBlock> blocks = recognizeImage(input);
            if (layout && !blocks.empty())
                applyLayoutLogged(blocks, layoutStrategy, layoutWhat);
            if (pdf) {
                PdfPageData page;
                page.imgBytes = imageToPng(input.image());
                page.blocks = blocks;
                page.pageSize = pageSize;
                collected.append(page);
            }
            return blocks;
        };
        auto resultDocument = [&](const std::vector<OcrBlock> &blocks, const std::string &docName,
                                  const std::string &pdfText) {
            return QByteArray::fromStdString(coords || layout ? buildFullResultJson(blocks, docName, pdfText)
                                                              : buildTextResultJson(blocks, docName, pdfText));
        };

        if (pages == 1) {
            const QImage image = renderPdfPage(document, 0, pdfDpi);
            const QSizeF pageSize = document.pageSize(0);
            document.close();
            temp.reset();
            if (image.isNull())
                return fileError("cannot render PDF page");
            const std::vector<OcrBlock> blocks =
                recognizePage(image, pageSize, QStringLiteral("layout failed on PDF page"));
            const std::string pdfText = collected.isEmpty() ? std::string() : searchablePdfBase64(collected).toStdString();
            return resultDocument(blocks, file, pdfText);
        }

        QByteArray lines;
        for (int i = 0; i < pages; ++i) {
            const int number = i + 1;
            try {
                const QImage image = renderPdfPage(document, i, pdfDpi);
                const QSizeF pageSize = document.pageSize(i);
                if (image.isNull()) {
                    lines += fileError("cannot render PDF page " + std::to_string(number)) + '\n';
                    continue;
                }
                const std::vector<OcrBlock> blocks = recognizePage(
                    image, pageSize, QStringLiteral("layout failed on PDF page%1").arg(number));
                lines += resultDocument(blocks, file + "_page" + std::to_string(number), std::string()) + '\n';
            } catch (const EngineBusy &) {
                throw;
            } catch (const WorkCancelled &) {
                throw;
            } catch (const std::exception &e) {
                lines += fileError("page " + std::to_string(number) + " failed: " + e.what()) + '\n';
            } catch (...) {
                lines += fileError("page " + std::to_string(number) + " failed: unknown error") + '\n';
            }
        }
        document.close();
        temp.reset();
        if (!collected.isEmpty()) {
            control_->throwIfCancelled();
            const QByteArray pdfText = searchablePdfBase64(collected);
            if (!pdfText.isEmpty())
                lines += QByteArray::fromStdString(buildPdfSummaryJson(collected.size(), pdfText.toStdString())) + '\n';
        }
        return lines;
    } catch (const EngineBusy &) {
        throw;
    } catch (const WorkCancelled &) {
        throw;
    } catch (const std::exception &e) {
        return fileError(e.what());
    } catch (...) {
        return fileError("unknown error");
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
        if (PdfDocument::isPdfFile(QString::fromUtf8(part.name))) {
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

    QVector<PdfPageData> collected;
    auto addPage = [&](const EngineInput &input, const QSizeF &pageSize) {
        PdfPageData page;
        page.pageSize = pageSize;
        page.blocks = recognizeImage(input);
        if (o.layout && !page.blocks.empty())
            applyLayoutLogged(page.blocks, o.layoutStrategy, QStringLiteral("layout failed"));
        page.imgBytes = imageToPng(input.image());
        collected.append(page);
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
    if (collected.isEmpty())
        return {500, kJson, QByteArray::fromStdString(buildErrorJson("failed to recognize any image"))};
    control_->throwIfCancelled();
    QByteArray pdf;
    if (!PdfTextLayer::buildSearchablePdf(pdf, collected))
        throw std::runtime_error("cannot build the searchable PDF");
    return {200, "application/pdf", pdf};
}
