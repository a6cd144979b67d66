// "/ocr-raw", "/ocr" and "/ocr-batch": posted images to result documents.
#include "http/OcrHttpServer.h"

#include "documents/PdfTextLayer.h"
#include "documents/ResultJson.h"
#include "engine/EngineHolder.h"
#include "http/EngineBusy.h"
#include "http/MultipartParser.h"
#include "http/RouteHelpers.h"

namespace {

const QByteArray kJson = "application/json; charset=utf-8";
const QByteArray kNdjson = "application/x-ndjson; charset=utf-8";

}  // namespace

std::vector<OcrBlock> OcrHttpServer::recognizeImage(const QImage &image)
{
    const QByteArray bmp = encodeImage(image, "BMP");
    const std::vector<unsigned char> bytes(bmp.begin(), bmp.end());
    std::vector<OcrBlock> blocks;
    if (!engine_->tryRecognize(bytes, blocks))
        throw EngineBusy();
    return blocks;
}

QByteArray OcrHttpServer::recognizeImageDocument(const QByteArray &bytes, const QByteArray &name, bool forUpload,
                                                 bool coords, bool layout, const std::string &layoutStrategy, bool pdf)
{
    const std::string file = upToZero(name);
    auto error = [&](const std::string &message) {
        return QByteArray::fromStdString(forUpload ? buildFileErrorJson(file, message) : buildErrorJson(message));
    };
    try {
        const QImage image = flattenOnWhite(decodeImage(bytes, kMaxImagePixels));
        std::vector<OcrBlock> blocks = recognizeImage(image);
        if (layout && !blocks.empty())
            applyLayoutLogged(blocks, layoutStrategy, QStringLiteral("layout failed"));
        std::string pdfText;
        if (pdf) {
            PdfPageData page;
            page.imgBytes = encodeImage(image, "PNG");
            page.blocks = blocks;
            pdfText = searchablePdfBase64({page}).toStdString();
        }
        return QByteArray::fromStdString(coords || layout ? buildFullResultJson(blocks, file, pdfText)
                                                          : buildTextResultJson(blocks, file, pdfText));
    } catch (const EngineBusy &) {
        throw;
    } catch (const std::exception &e) {
        return error(e.what());
    } catch (...) {
        return error("unknown error");
    }
}

QByteArray OcrHttpServer::handleRawImage(const QByteArray &body, bool coords, bool layout,
                                         const std::string &layoutStrategy, bool pdf)
{
    return recognizeImageDocument(body, QByteArray(), false, coords, layout, layoutStrategy, pdf);
}

QByteArray OcrHttpServer::handleUploadedFile(const QByteArray &data, const QByteArray &name, bool coords, bool layout,
                                             const std::string &layoutStrategy, bool pdf, int pdfDpi)
{
    if (QString::fromUtf8(name).toLower().endsWith(QLatin1String(".pdf")))
        return handlePdfUpload(data, name, coords, layout, layoutStrategy, pdf, pdfDpi);
    return recognizeImageDocument(data, name, true, coords, layout, layoutStrategy, pdf);
}

HttpReply OcrHttpServer::routeImageUpload(const HttpRequest &request, const RequestOptions &o, bool batch)
{
    const QVector<MultipartPart> parts =
        parseMultipart(request.body, request.headers.value(QStringLiteral("content-type")).toLatin1());
    if (parts.size() > kMaxMultipartParts)
        return {413, kJson, QByteArray::fromStdString(buildErrorJson("too many files in one upload (limit 64)"))};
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
