// "/ocr-raw", "/ocr" and "/ocr-batch": posted images to result documents.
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

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

}  // namespace

void RecognitionWork::recognizeImageDocument(ReplyBody &out, const QByteArray &bytes, const QByteArray &name,
                                             bool forUpload, bool coords, bool layout,
                                             const std::string &layoutStrategy, bool pdf)
{
    const std::string file = upToZero(name);
    auto error = [&](const std::string &message) {
        out.append(forUpload ? buildFileErrorJson(file, message) : buildErrorJson(message));
    };
    if (!takePages(1))
        return error(tooManyPagesMessage());
    const qint64 start = out.size();
    try {
        const EngineInput input = engineInput(decodeImage(bytes));
        std::vector<OcrBlock> blocks = recognizeImage(input);
        if (layout && !blocks.empty())
            applyLayoutLogged(blocks, layoutStrategy, QStringLiteral("layout failed"));
        auto document = [&](const std::string &pdfText) {
            return coords || layout ? buildFullResultJson(blocks, file, pdfText) : buildTextResultJson(blocks, file, pdfText);
        };
        if (pdf) {
            SearchablePdfFile searchable("[http]");
            searchable.addPage(input.image(), blocks);
            if (searchable.finish()) {
                appendDocumentWithPdf(out, document(kPdfPlaceholder), searchable);
                return;
            }
        }
        out.append(document(std::string()));
    } catch (const EngineBusy &) {
        throw;
    } catch (const WorkCancelled &) {
        throw;
    } catch (const std::exception &e) {
        out.truncate(start);
        error(e.what());
    } catch (...) {
        out.truncate(start);
        error("unknown error");
    }
}

void RecognitionWork::handleRawImage(ReplyBody &out, const QByteArray &body, bool coords, bool layout,
                                     const std::string &layoutStrategy, bool pdf)
{
    recognizeImageDocument(out, body, QByteArray(), false, coords, layout, layoutStrategy, pdf);
}

void RecognitionWork::handleUploadedFile(ReplyBody &out, const QByteArray &data, const QByteArray &name, bool coords,
                                         bool layout, const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    if (isPdfPath(QString::fromUtf8(name)))
        return handlePdfUpload(out, data, name, coords, layout, layoutStrategy, pdf, pdfDpi);
    recognizeImageDocument(out, data, name, true, coords, layout, layoutStrategy, pdf);
}

HttpReply RecognitionWork::rawImageRoute(const HttpRequest &request, const RequestOptions &o)
{
    ReplyBody out;
    handleRawImage(out, request.body, o.coords, o.layout, o.layoutStrategy, o.pdf);
    return out.takeReply(200, kJson);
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
    ReplyBody out;
    if (parts.size() == 1 && !batch) {
        handleUploadedFile(out, parts.first().data, parts.first().name, o.coords, o.layout, o.layoutStrategy, o.pdf,
                           o.pdfDpi);
        return out.takeReply(200, out.containsNewline() ? kNdjson : kJson);
    }
    for (const MultipartPart &part : parts) {
        handleUploadedFile(out, part.data, part.name, o.coords, o.layout, o.layoutStrategy, o.pdf, o.pdfDpi);
        if (!out.endsWithNewline())
            out.append(QByteArrayLiteral("\n"));
    }
    return out.takeReply(200, kNdjson);
}

HttpReply RecognitionWork::screenshotRoute(const QImage &picture, const RequestOptions &o)
{
    std::vector<OcrBlock> blocks = recognizeImage(engineInput(picture));
    if (o.layout && !blocks.empty())
        applyLayoutLogged(blocks, o.layoutStrategy, QStringLiteral("screenshot layout failed"));
    const std::string json = o.coords || o.layout ? buildFullResultJson(blocks) : buildTextResultJson(blocks);
    return {200, kJson, QByteArray::fromStdString(json)};
}
