// "/ocr-raw", "/ocr" and "/ocr-batch": posted images to result documents.
#include "http/RecognitionWork.h"

#include "documents/ImageInput.h"
#include "documents/PdfDocument.h"
#include "documents/ResultJson.h"
#include "http/EngineBusy.h"
#include "http/JobControl.h"
#include "http/MultipartParser.h"
#include "http/OcrHttpServer.h"
#include "http/RouteHelpers.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

}  // namespace

QByteArray RecognitionWork::recognizeImageDocument(const QByteArray &bytes, const QByteArray &name, bool forUpload,
                                                   bool coords, bool layout, const std::string &layoutStrategy, bool pdf)
{
    const std::string file = upToZero(name);
    auto error = [&](const std::string &message) {
        return QByteArray::fromStdString(forUpload ? buildFileErrorJson(file, message) : buildErrorJson(message));
    };
    if (!takePages(1))
        return error(tooManyPagesMessage());
    try {
        const EngineInput input = engineInput(decodeImage(bytes));
        std::vector<OcrBlock> blocks = recognizeImage(input);
        if (layout && !blocks.empty())
            applyLayoutLogged(blocks, layoutStrategy, QStringLiteral("layout failed"));
        std::string pdfText;
        if (pdf) {
            PdfPageData page;
            page.imgBytes = imageToPng(input.image());
            page.blocks = blocks;
            pdfText = searchablePdfBase64({page}).toStdString();
        }
        return QByteArray::fromStdString(coords || layout ? buildFullResultJson(blocks, file, pdfText)
                                                          : buildTextResultJson(blocks, file, pdfText));
    } catch (const EngineBusy &) {
        throw;
    } catch (const WorkCancelled &) {
        throw;
    } catch (const std::exception &e) {
        return error(e.what());
    } catch (...) {
        return error("unknown error");
    }
}

QByteArray RecognitionWork::handleRawImage(const QByteArray &body, bool coords, bool layout,
                                           const std::string &layoutStrategy, bool pdf)
{
    return recognizeImageDocument(body, QByteArray(), false, coords, layout, layoutStrategy, pdf);
}

QByteArray RecognitionWork::handleUploadedFile(const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                                               const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    if (PdfDocument::isPdfFile(QString::fromUtf8(name)))
        return handlePdfUpload(data, name, coords, layout, layoutStrategy, pdf, pdfDpi);
    return recognizeImageDocument(data, name, true, coords, layout, layoutStrategy, pdf);
}

HttpReply RecognitionWork::rawImageRoute(const HttpRequest &request, const RequestOptions &o)
{
    return {200, kJson, handleRawImage(request.body, o.coords, o.layout, o.layoutStrategy, o.pdf)};
}

HttpReply RecognitionWork::uploadRoute(const HttpRequest &request, const RequestOptions &o, bool batch)
{
    const QVector<MultipartPart> parts =
        parseMultipart(request.body, request.headers.value(QStringLiteral("content-type")).toLatin1());
    if (parts.size() > kMaxMultipartParts)
        return {413, kJson, QByteArray::fromStdString(buildErrorJson(tooManyPartsMessage()))};
    if (parts.isEmpty()) {
        if (batch)
            return {200, kNdjson, QByteArray::fromStdString(buildErrorJson("no image in multipart data")) + '\n'};
        return {400, kJson,
                QByteArray::fromStdString(buildErrorJson("no image in multipart data (field name must be 'file')"))};
    }
    if (parts.size() == 1 && !batch) {
        const QByteArray reply = handleUploadedFile(parts.first().data, parts.first().name, o.coords, o.layout,
                                                    o.layoutStrategy, o.pdf, o.pdfDpi);
        return {200, reply.contains('\n') ? kNdjson : kJson, reply};
    }
    QByteArray lines;
    for (const MultipartPart &part : parts) {
        QByteArray reply = handleUploadedFile(part.data, part.name, o.coords, o.layout, o.layoutStrategy, o.pdf, o.pdfDpi);
        if (!reply.endsWith('\n'))
            reply += '\n';
        lines += reply;
    }
    return {200, kNdjson, lines};
}
