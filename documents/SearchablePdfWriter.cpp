#include "documents/SearchablePdfWriter.h"

#include "documents/ImageInput.h"
#include "documents/PdfTextLayer.h"

#include <QDebug>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>

#include <cstdio>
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

} // namespace

SearchablePdfWriter::SearchablePdfWriter(QIODevice *device) : writer_(device), device_(device)
{
    // One unit per point: page sizes and coordinates are given in points.
    writer_.setResolution(72);
    writer_.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

SearchablePdfWriter::~SearchablePdfWriter()
{
    if (painter_.isActive())
        painter_.end();
}

bool SearchablePdfWriter::addPage(const QImage &picture, const std::vector<OcrBlock> &blocks, const QSizeF &pageSize)
{
    if (broken_)
        return false;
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
        painter_.fillRect(QRect(0, 0, writer_.width(), writer_.height()), Qt::white);
        return false;
    }
    const QImage image = picture.hasAlphaChannel() ? flattenOnWhite(picture) : picture;
    bool ok = true;
    // Image and text share the image's pixel grid; on a page of its own size a rendered PDF
    // page is drawn at 72 / dpi points per pixel.
    painter_.save();
    if (hasSize(pageSize))
        painter_.scale(pageSize.width() / image.width(), pageSize.height() / image.height());
    try {
        PdfTextLayer::drawPage(painter_, blocks);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[PdfTextLayer] ERROR: drawPage failed for page[%1]: %2")
                                    .arg(pages_ - 1)
                                    .arg(QString::fromLocal8Bit(e.what()));
        ok = false;
    }
    painter_.drawImage(0, 0, image);
    painter_.restore();
    return ok;
}

bool SearchablePdfWriter::finish()
{
    // The two lines on standard error that tell a searchable PDF was made, on every route
    // that makes one. The pages went out as they came, so both are written at the end.
    std::fprintf(stderr, "[PdfTextLayer] buildSearchablePdf: pages=%d\n", pages_);
    std::fflush(stderr);
    bool ok = false;
    if (pages_ == 0)
        qWarning().noquote() << "[PdfTextLayer] ERROR: pages is empty";
    else if (!broken_)
        ok = painter_.end();
    std::fprintf(stderr, "[PdfTextLayer] buildSearchablePdf done: ok=%d, output.size=%lld\n", ok ? 1 : 0,
                 static_cast<long long>(device_->size()));
    std::fflush(stderr);
    return ok;
}
