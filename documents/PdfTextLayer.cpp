#include "documents/PdfTextLayer.h"

#include "documents/ImageInput.h"
#include "documents/SearchablePdfWriter.h"

#include <QBuffer>
#include <QDebug>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

} // namespace

QStringList PdfTextLayer::fontFamilies()
{
    // Noto Sans CJK comes last: its CFF outlines share glyphs between ideographs and the
    // Kangxi radicals, and the PDF's character map then turns e.g. "文" into "⽂".
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback"),
            QStringLiteral("Noto Sans CJK SC")};
}

int PdfTextLayer::fontPixelSize(const std::vector<int> &box)
{
    const int left = std::abs(box[7] - box[1]);
    const int right = std::abs(box[5] - box[3]);
    return std::max(6, (left + right) / 2);
}

void PdfTextLayer::drawPage(QPainter &painter, const std::vector<OcrBlock> &blocks)
{
    try {
        logDebug(QStringLiteral("[PdfTextLayer] drawPage start: blocks.size=%1").arg(blocks.size()));
        painter.setPen(Qt::black);
        int drawn = 0;
        int skipped = 0;
        const QStringList families = fontFamilies();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const OcrBlock &b = blocks[i];
            if (b.text.empty()) {
                logDebug(QStringLiteral("[PdfTextLayer] block[%1] has empty text, skip").arg(i));
                ++skipped;
                continue;
            }
            if (b.box.size() < 8) {
                logWarning(QStringLiteral("[PdfTextLayer] block[%1] has invalid box.size=%2, skip")
                               .arg(i)
                               .arg(b.box.size()));
                ++skipped;
                continue;
            }
            const int fontPx = fontPixelSize(b.box);
            const QString text = QString::fromStdString(b.text);
            QStringList boxText;
            for (int v : b.box)
                boxText << QString::number(v);
            logDebug(QStringLiteral("[PdfTextLayer] block[%1]: text='%2', fontPx=%3, box=%4")
                         .arg(i)
                         .arg(text)
                         .arg(fontPx)
                         .arg(boxText.join(QLatin1Char(','))));

            QFont font = painter.font();
            font.setPixelSize(fontPx);
            font.setFamily(families.first());
            font.setFamilies(families);
            painter.setFont(font);

            const int x = b.box[0];
            const int y = b.box[1];
            int w = b.box[2] - b.box[0];
            const int h = fontPx;
            // A box narrower than one character (a vertical or degenerate line) still gets room
            // for its whole text.
            if (w < fontPx)
                w = fontPx * static_cast<int>(b.text.size());
            logDebug(QStringLiteral("[PdfTextLayer] drawing text at rect: x=%1, y=%2, w=%3, h=%4")
                         .arg(x)
                         .arg(y)
                         .arg(w)
                         .arg(h));
            painter.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
            ++drawn;
        }
        logDebug(QStringLiteral("[PdfTextLayer] drawPage done: drawn=%1, skipped=%2").arg(drawn).arg(skipped));
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[PdfTextLayer] EXCEPTION in drawPage: %1").arg(QString::fromLocal8Bit(e.what())));
        throw;
    } catch (...) {
        logWarning(QStringLiteral("[PdfTextLayer] UNKNOWN EXCEPTION in drawPage"));
        throw;
    }
}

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
