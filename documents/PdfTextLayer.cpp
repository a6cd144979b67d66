#include "documents/PdfTextLayer.h"

#include "documents/ImageInput.h"

#include <QBuffer>
#include <QDebug>
#include <QFileDevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

const QSizeF kFallbackPageSize(800, 600);

// Exact match keeps sizes that lie near a standard paper size (a 597 x 841 scan is not A4).
// The margins are zero (set once on the writer), so the image starts at the page's top-left
// corner and nothing is cut off at the right or bottom edge.
void setPageSize(QPdfWriter &writer, const QSizeF &points)
{
    writer.setPageSize(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch));
}

bool hasSize(const QSizeF &size)
{
    return size.width() > 0 && size.height() > 0;
}

void logDebug(const QString &line)
{
    qDebug().noquote() << line;
}

void logWarning(const QString &line)
{
    qWarning().noquote() << line;
}

void startLine(int pages)
{
    std::fprintf(stderr, "[PdfTextLayer] buildSearchablePdf: pages=%d\n", pages);
    std::fflush(stderr);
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

// Hands every write on to the device and remembers one it did not take whole: QPdfWriter
// goes on writing after a failed write, so a full disk would otherwise end in a document that
// calls itself made.
class PdfTextLayer::WriteTap : public QIODevice {
public:
    explicit WriteTap(QIODevice *target) : target_(target) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    qint64 size() const override { return written_; }
    bool failed() const { return failed_; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (failed_)
            return -1;
        if (target_->write(data, length) != length) {
            failed_ = true;
            return -1;
        }
        written_ += length;
        return length;
    }

private:
    QIODevice *target_;
    qint64 written_ = 0;
    bool failed_ = false;
};

PdfTextLayer::PdfTextLayer(QIODevice *device, int pages)
    : tap_(std::make_unique<WriteTap>(device)), writer_(tap_.get()), device_(device)
{
    // One unit per point: page sizes and coordinates are given in points.
    writer_.setResolution(72);
    writer_.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    if (pages != kPagesUnknown) {
        startLine(pages);
        announced_ = true;
    }
}

PdfTextLayer::~PdfTextLayer()
{
    if (painter_.isActive())
        painter_.end();
    if (announced_ && !done_)
        reportDone(false);
}

bool PdfTextLayer::addPage(const QImage &picture, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize)
{
    if (broken_)
        return false;
    const int index = pages_;
    logDebug(QStringLiteral("[PdfTextLayer] === processing page %1 ===").arg(index));
    const bool hasImage = !picture.isNull();
    const QSizeF points = hasSize(pageSize) ? pageSize : hasImage ? QSizeF(picture.size()) : kFallbackPageSize;
    // The size applies to the page begun next: the first one by the painter's start, every
    // later one by newPage().
    setPageSize(writer_, points);
    if (pages_ == 0) {
        if (!painter_.begin(&writer_) || !painter_.isActive()) {
            qWarning().noquote() << "[PdfTextLayer] ERROR: painter is not active";
            broken_ = true;
            return false;
        }
    } else {
        writer_.newPage();
    }
    ++pages_;
    if (!hasImage) {
        qWarning().noquote() << QStringLiteral("[PdfTextLayer] ERROR: cannot decode page[%1] image").arg(index);
        logDebug(QStringLiteral("[PdfTextLayer] filling white background for failed page"));
        painter_.fillRect(QRect(0, 0, writer_.width(), writer_.height()), Qt::white);
        pageFailed_ = true;
        return false;
    }
    logDebug(QStringLiteral("[PdfTextLayer] page[%1] image decoded: size=%2x%3")
                 .arg(index)
                 .arg(picture.width())
                 .arg(picture.height()));
    const QImage image = picture.hasAlphaChannel() ? flattenOnWhite(picture) : picture;
    bool ok = true;
    // Image and text share the image's pixel grid; on a page of its own size a rendered PDF
    // page is drawn at 72 / dpi points per pixel.
    painter_.save();
    if (hasSize(pageSize))
        painter_.scale(pageSize.width() / image.width(), pageSize.height() / image.height());
    try {
        logDebug(QStringLiteral("[PdfTextLayer] page[%1] drawing text layer...").arg(index));
        drawPage(painter_, blocks);
        logDebug(QStringLiteral("[PdfTextLayer] page[%1] text layer drawn").arg(index));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PdfTextLayer] ERROR: drawPage failed for page[%1]: %2")
                                    .arg(index)
                                    .arg(QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    logDebug(QStringLiteral("[PdfTextLayer] page[%1] drawing image...").arg(index));
    painter_.drawImage(0, 0, image);
    painter_.restore();
    logDebug(QStringLiteral("[PdfTextLayer] page[%1] image drawn").arg(index));
    if (!ok)
        pageFailed_ = true;
    return ok;
}

bool PdfTextLayer::finish()
{
    if (!announced_) {
        startLine(pages_);
        announced_ = true;
    }
    bool ok = false;
    if (pages_ == 0)
        qWarning().noquote() << "[PdfTextLayer] ERROR: pages is empty";
    else if (!broken_)
        ok = painter_.end() && !pageFailed_;
    // What a file device still buffers is written now, while a failure can be told.
    if (auto *file = qobject_cast<QFileDevice *>(device_))
        ok = file->flush() && ok;
    ok = ok && !tap_->failed();
    reportDone(ok);
    return ok;
}

void PdfTextLayer::reportDone(bool ok)
{
    std::fprintf(stderr, "[PdfTextLayer] buildSearchablePdf done: ok=%d, output.size=%lld\n", ok ? 1 : 0,
                 static_cast<long long>(tap_->size()));
    std::fflush(stderr);
    done_ = true;
}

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
                logWarning(
                    QStringLiteral("[PdfTextLayer] block[%1] has invalid box.size=%2, skip").arg(i).arg(b.box.size()));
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
            PdfTextLayer writer(&buffer, pages.size());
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
