#include "documents/PdfTextLayer.h"

#include "documents/SearchablePdfWriter.h"

#include <QBuffer>
#include <QDebug>

#include <cstdio>
#include <exception>

namespace {

void logDebug(const QString &line)
{
    qDebug().noquote() << line;
}

void logWarning(const QString &line)
{
    qWarning().noquote() << line;
}

void stderrLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

bool PdfTextLayer::buildSearchablePdf(QByteArray &out, const QVector<PdfPageData> &pages)
{
    logDebug(QStringLiteral("[PdfTextLayer] buildSearchablePdf start: pages.size=%1").arg(pages.size()));
    try {
        QBuffer buffer(&out);
        // Truncate: a reused array would otherwise keep stale bytes after the new PDF.
        buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        bool ok = true;
        {
            SearchablePdfWriter writer(&buffer, pages.size());
            for (int i = 0; i < pages.size(); ++i) {
                const PdfPageData &page = pages.at(i);
                logDebug(QStringLiteral("[PdfTextLayer] page[%1]: imgBytes.size=%2, blocks.size=%3")
                             .arg(i)
                             .arg(page.imgBytes.size())
                             .arg(page.blocks.size()));
                // Bytes that do not decode give a null image: the writer makes that page white.
                ok = writer.addPage(QImage::fromData(page.imgBytes), page.blocks, page.pageSize) && ok;
            }
            ok = writer.finish() && ok;
        }
        buffer.close();
        logDebug(QStringLiteral("[PdfTextLayer] buildSearchablePdf SUCCESS: ok=%1").arg(boolText(ok)));
        return ok;
    } catch (const std::exception &e) {
        const QString msg = QString::fromLocal8Bit(e.what());
        logWarning(QStringLiteral("[PdfTextLayer] EXCEPTION in buildSearchablePdf: %1").arg(msg));
        stderrLine(QStringLiteral("[PdfTextLayer] EXCEPTION: %1").arg(msg));
    } catch (...) {
        logWarning(QStringLiteral("[PdfTextLayer] UNKNOWN EXCEPTION in buildSearchablePdf"));
        stderrLine(QStringLiteral("[PdfTextLayer] UNKNOWN EXCEPTION"));
    }
    return false;
}
