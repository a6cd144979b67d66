#include "documents/PdfTextLayer.h"

#include "documents/ImageInput.h"

#include <QBuffer>
#include <QDebug>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

const QSize kFallbackPageSize(800, 600);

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

QString sizeText(const QSize &s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Exact match keeps sizes that lie near a standard paper size (a 597 x 841 scan is not A4).
// The margins are zero (set once on the writer), so the image starts at the page's top-left
// corner and nothing is cut off at the right or bottom edge.
void setPageSize(QPdfWriter &writer, const QSizeF &points)
{
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
}

bool hasPageSize(const PdfPageData &page)
{
    return page.pageSize.width() > 0 && page.pageSize.height() > 0;
}

// A rendered PDF page goes back onto a page of its own size; a picture gets one point per
// pixel; a page without a decodable image gets the fallback size.
QSizeF pagePoints(const PdfPageData &page, const QImage *image)
{
    if (hasPageSize(page))
        return page.pageSize;
    return image ? QSizeF(image->size()) : QSizeF(kFallbackPageSize);
}

QString pointsText(const QSizeF &points, const char *separator)
{
    return QString::number(points.width()) + QLatin1String(separator) + QString::number(points.height());
}

bool decodeImage(const QByteArray &bytes, QImage &image)
{
    image = QImage();
    return image.loadFromData(bytes) && !image.isNull();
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

bool PdfTextLayer::writeSearchablePdf(QPdfWriter &writer, const QVector<PdfPageData> &pages)
{
    logDebug(QStringLiteral("[PdfTextLayer] writeSearchablePdf start: pages.size=%1").arg(pages.size()));
    if (pages.isEmpty()) {
        logWarning(QStringLiteral("[PdfTextLayer] ERROR: pages is empty"));
        return false;
    }
    bool allOk = false;
    try {
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);

        logDebug(QStringLiteral("[PdfTextLayer] processing first page..."));
        logDebug(QStringLiteral("[PdfTextLayer] firstImgBytes.size=%1").arg(pages.first().imgBytes.size()));
        // Each image is decoded once: when the size of its page is set, and kept for drawing.
        QImage image;
        bool decoded = decodeImage(pages.first().imgBytes, image);
        if (decoded) {
            logDebug(QStringLiteral("[PdfTextLayer] first image decoded: size=%1").arg(sizeText(image.size())));
            image = flattenOnWhite(image);
            logDebug(QStringLiteral("[PdfTextLayer] first image white background ensured"));
            const QSizeF points = pagePoints(pages.first(), &image);
            setPageSize(writer, points);
            logDebug(QStringLiteral("[PdfTextLayer] page size set: width=") + pointsText(points, ", height="));
            allOk = true;
        } else {
            logWarning(QStringLiteral("[PdfTextLayer] ERROR: cannot decode first page image"));
            setPageSize(writer, pagePoints(pages.first(), nullptr));
        }

        logDebug(QStringLiteral("[PdfTextLayer] creating painter..."));
        QPainter painter;
        if (!painter.begin(&writer) || !painter.isActive()) {
            logWarning(QStringLiteral("[PdfTextLayer] ERROR: painter is not active"));
            return false;
        }
        logDebug(QStringLiteral("[PdfTextLayer] painter created and active"));
        logDebug(QStringLiteral("[PdfTextLayer] drawing all pages..."));

        for (int i = 0; i < pages.size(); ++i) {
            const PdfPageData &page = pages.at(i);
            logDebug(QStringLiteral("[PdfTextLayer] === processing page %1 ===").arg(i));
            logDebug(QStringLiteral("[PdfTextLayer] page[%1]: imgBytes.size=%2, blocks.size=%3")
                         .arg(i)
                         .arg(page.imgBytes.size())
                         .arg(page.blocks.size()));
            if (decoded) {
                logDebug(QStringLiteral("[PdfTextLayer] page[%1] image decoded: size=%2").arg(i).arg(sizeText(image.size())));
                logDebug(QStringLiteral("[PdfTextLayer] page[%1] white background ensured").arg(i));
                // Image and text share the image's pixel grid; on a page of its own size a
                // rendered PDF page is drawn at 72 / dpi points per pixel.
                painter.save();
                if (hasPageSize(page))
                    painter.scale(page.pageSize.width() / image.width(), page.pageSize.height() / image.height());
                logDebug(QStringLiteral("[PdfTextLayer] page[%1] drawing text layer...").arg(i));
                try {
                    drawPage(painter, page.blocks);
                    logDebug(QStringLiteral("[PdfTextLayer] page[%1] text layer drawn").arg(i));
                } catch (const std::exception &e) {
                    logWarning(QStringLiteral("[PdfTextLayer] ERROR: drawPage failed for page[%1]: %2")
                                   .arg(i)
                                   .arg(QString::fromLocal8Bit(e.what())));
                    allOk = false;
                }
                logDebug(QStringLiteral("[PdfTextLayer] page[%1] drawing image...").arg(i));
                painter.drawImage(0, 0, image);
                painter.restore();
                logDebug(QStringLiteral("[PdfTextLayer] page[%1] image drawn").arg(i));
            } else {
                logWarning(QStringLiteral("[PdfTextLayer] ERROR: cannot decode page[%1] image").arg(i));
                logDebug(QStringLiteral("[PdfTextLayer] filling white background for failed page"));
                allOk = false;
                painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::white);
            }

            if (i + 1 < pages.size()) {
                logDebug(QStringLiteral("[PdfTextLayer] preparing next page..."));
                decoded = decodeImage(pages.at(i + 1).imgBytes, image);
                if (decoded) {
                    logDebug(QStringLiteral("[PdfTextLayer] next page image decoded: size=%1").arg(sizeText(image.size())));
                    image = flattenOnWhite(image);
                    const QSizeF points = pagePoints(pages.at(i + 1), &image);
                    setPageSize(writer, points);
                    logDebug(QStringLiteral("[PdfTextLayer] next page size set: width=")
                             + pointsText(points, ", height="));
                } else {
                    logWarning(QStringLiteral("[PdfTextLayer] WARNING: cannot decode next page image, use default size"));
                    setPageSize(writer, pagePoints(pages.at(i + 1), nullptr));
                }
                logDebug(QStringLiteral("[PdfTextLayer] calling newPage..."));
                writer.newPage();
                logDebug(QStringLiteral("[PdfTextLayer] newPage called"));
            }
        }

        logDebug(QStringLiteral("[PdfTextLayer] ending painter..."));
        painter.end();
        logDebug(QStringLiteral("[PdfTextLayer] painter ended"));
    } catch (const std::exception &e) {
        logWarning(QStringLiteral("[PdfTextLayer] EXCEPTION in writeSearchablePdf: %1").arg(QString::fromLocal8Bit(e.what())));
        return false;
    } catch (...) {
        logWarning(QStringLiteral("[PdfTextLayer] UNKNOWN EXCEPTION in writeSearchablePdf"));
        return false;
    }
    logDebug(QStringLiteral("[PdfTextLayer] writeSearchablePdf done: allOk=%1").arg(boolText(allOk)));
    return allOk;
}

bool PdfTextLayer::buildSearchablePdf(QByteArray &out, const QVector<PdfPageData> &pages)
{
    logDebug(QStringLiteral("[PdfTextLayer] buildSearchablePdf start: pages.size=%1").arg(pages.size()));
    try {
        stderrLine(QStringLiteral("[PdfTextLayer] buildSearchablePdf: pages=%1").arg(pages.size()));
        QBuffer buffer(&out);
        // Truncate: a reused array would otherwise keep stale bytes after the new PDF.
        buffer.open(QIODevice::WriteOnly | QIODevice::Truncate);
        logDebug(QStringLiteral("[PdfTextLayer] buffer opened"));
        bool ok = false;
        {
            QPdfWriter writer(&buffer);
            writer.setResolution(72);
            logDebug(QStringLiteral("[PdfTextLayer] QPdfWriter created with resolution 72"));
            logDebug(QStringLiteral("[PdfTextLayer] calling writeSearchablePdf..."));
            ok = writeSearchablePdf(writer, pages);
            logDebug(QStringLiteral("[PdfTextLayer] writeSearchablePdf returned: ok=%1").arg(boolText(ok)));
            buffer.close();
            logDebug(QStringLiteral("[PdfTextLayer] buffer closed, out.size=%1").arg(out.size()));
            stderrLine(QStringLiteral("[PdfTextLayer] buildSearchablePdf done: ok=%1, output.size=%2")
                           .arg(ok ? 1 : 0)
                           .arg(out.size()));
            logDebug(QStringLiteral("[PdfTextLayer] buildSearchablePdf SUCCESS: ok=%1").arg(boolText(ok)));
        }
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
