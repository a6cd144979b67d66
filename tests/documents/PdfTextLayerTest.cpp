/*
 * Checks PdfTextLayer, which turns page images and their recognised text blocks into a PDF with
 * searchable text, both through the one-call buildSearchablePdf and through a writer object fed
 * with addPage and closed with finish. Each test builds pages in memory, writes the result into a
 * temporary folder and inspects it with the poppler command-line tools pdfinfo, pdftotext and
 * pdftoppm, run through QProcess, so those programs must be installed. Page sizes, word positions
 * and rendered pixels are compared with the source images. The last tests capture standard error
 * to check the start and done lines a build writes, including when the output device stops
 * accepting bytes.
 */
#include "documents/PdfTextLayer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

OcrBlock block(const std::string &text, std::vector<int> box)
{
    // Every block gets the same confidence, 0.9, because only text and box matter in these tests.
    OcrBlock b;
    b.text = text;
    b.score = 0.9f;
    b.box = std::move(box);
    return b;
}

// Axis-aligned box as the engine reports it: top-left, top-right, bottom-right, bottom-left.
std::vector<int> rect(int x0, int y0, int x1, int y1)
{
    return {x0, y0, x1, y0, x1, y1, x0, y1};
}

QByteArray png(const QImage &image)
{
    // The page data carries encoded image bytes, so images are saved as PNG into a memory buffer.
    // PNG is lossless, so decoding gives back the source pixels.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    return bytes;
}

// A page with large coloured areas and a marker in the bottom-right corner, so that a
// shifted or cropped rendering shows up.
QImage pageImage(int w, int h, QColor marker)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(235, 235, 225));
    QPainter p(&img);
    p.fillRect(QRect(0, 0, w / 3, h / 4), QColor(40, 120, 200));
    p.fillRect(QRect(w / 2, h / 2, w / 4, h / 5), QColor(220, 200, 40));
    // The marker fills the last 40 x 40 pixels, so a sample at (w - 5, h - 5) lands in it only if
    // a rendering is neither cropped nor shifted.
    p.fillRect(QRect(w - 40, h - 40, 40, 40), marker);
    p.end();
    return img;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess proc;
    proc.start(program, args);
    // The wait is up to 60 seconds. ADD_FAILURE records a failure but lets the test continue, and
    // the empty string makes the caller's own parsing fail visibly.
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << proc.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(proc.readAllStandardOutput());
}

QString withoutSpace(QString s)
{
    // pdftotext may split or join runs with spaces and line breaks, so texts are compared with
    // every whitespace character removed.
    return s.remove(QRegularExpression(QStringLiteral("\\s")));
}

QSize pdfPageSize(const QString &pdf, int page)
{
    const QString info = run("pdfinfo", {"-f", QString::number(page), "-l", QString::number(page), pdf});
    // With a page range, pdfinfo prints a "Page N size: W x H pts" line per page. The sizes are
    // rounded to whole points, so 595.276 x 841.89 becomes 595 x 842.
    const QRegularExpression re(QStringLiteral("Page\\s+%1 size:\\s+([0-9.]+) x ([0-9.]+) pts").arg(page));
    const QRegularExpressionMatch m = re.match(info);
    if (!m.hasMatch()) {
        ADD_FAILURE() << "no size for page " << page << " in " << info.toStdString();
        return QSize();
    }
    return QSize(qRound(m.captured(1).toDouble()), qRound(m.captured(2).toDouble()));
}

int pdfPageCount(const QString &pdf)
{
    const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)").match(run("pdfinfo", {pdf}));
    // -1 marks output without a "Pages:" line, which then fails the caller's comparison.
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfText(const QString &pdf, int page)
{
    // "-" sends the text to standard output, which run returns.
    return run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-enc", "UTF-8", pdf, "-"});
}

// Top-left corner of the first word with this text, as pdftotext places it.
QPointF wordPosition(const QString &pdf, int page, const QString &word)
{
    const QString html =
        run("pdftotext", {"-bbox", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
    // With -bbox, pdftotext writes HTML with one word element per word and its box in points from
    // the page's top-left corner. The word is escaped so that punctuation in it matches literally.
    const QRegularExpression re(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>%1</word>")
                                    .arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch m = re.match(html);
    if (!m.hasMatch()) {
        ADD_FAILURE() << word.toStdString() << " not placed on page " << page;
        // (-1, -1) lies off any page, so the caller's position checks fail as well.
        return QPointF(-1, -1);
    }
    return QPointF(m.captured(1).toDouble(), m.captured(2).toDouble());
}

QImage render(const QString &pdf, int page, const QString &dir)
{
    const QString prefix = dir + QStringLiteral("/render%1").arg(page);
    // At 72 dpi a page of W x H points renders as W x H pixels, matching the source image when the
    // page was made one point per pixel.
    run("pdftoppm",
        {"-r", "72", "-png", "-singlefile", "-f", QString::number(page), "-l", QString::number(page), pdf, prefix});
    return QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
}

// Mean absolute difference per channel; the writer may store the image as JPEG.
double meanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    // Reads b at a's coordinates, so b must be at least as large as a. Callers either assert equal
    // sizes or crop both to their common size first. A result of 1.0 means channels are off by one
    // level in 255 on average.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

bool near(QRgb p, QColor c, int tolerance = 24)
{
    // Each channel may differ by up to the tolerance, 24 levels by default, which absorbs
    // compression and resampling.
    return std::abs(qRed(p) - c.red()) <= tolerance && std::abs(qGreen(p) - c.green()) <= tolerance &&
           std::abs(qBlue(p) - c.blue()) <= tolerance;
}

QString writePdf(const QTemporaryDir &dir, const QVector<PdfPageData> &pages, bool *ok)
{
    // The bytes are written to out.pdf even when the build reports failure, because several tests
    // inspect the document a failing build still produces.
    QByteArray out;
    *ok = PdfTextLayer::buildSearchablePdf(out, pages);
    const QString path = dir.filePath("out.pdf");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(out);
    return path;
}

}  // namespace

TEST(PdfTextLayer, PortraitAndLandscapePagesKeepSizesImagesAndText)
{
    QTemporaryDir dir;
    const QImage portrait = pageImage(1000, 1400, Qt::red);
    const QImage landscape = pageImage(1400, 1000, Qt::darkGreen);
    // Characters like 文, 二 and 页 share glyphs with Kangxi radicals in some CJK fonts; they
    // must come back as the ideographs.
    const std::vector<std::string> texts1{"合计金额 文一二 人民币", "Invoice No. 12345 & <total>"};
    const std::vector<std::string> texts2{"第二页 横向表格", "Landscape total 3,000.50"};
    QVector<PdfPageData> pages(2);
    pages[0].imgBytes = png(portrait);
    // The blocks cover edge cases: an empty text, a box of four numbers instead of eight corner
    // coordinates whose text must be left out, and a box only 5 pixels wide whose text must still
    // be written.
    pages[0].blocks = {block(texts1[0], rect(100, 100, 520, 140)), block("", rect(100, 160, 300, 190)),
                       block("SKIPPEDBOX", {1, 2, 3, 4}), block(texts1[1], rect(100, 200, 600, 236)),
                       block("narrow", rect(900, 1300, 905, 1320))};
    pages[1].imgBytes = png(landscape);
    pages[1].blocks = {block(texts2[0], rect(50, 60, 400, 100)), block(texts2[1], rect(800, 900, 1300, 950))};

    bool ok = false;
    const QString pdf = writePdf(dir, pages, &ok);
    EXPECT_TRUE(ok);

    ASSERT_EQ(pdfPageCount(pdf), 2);
    // Without a page size, each image pixel becomes one point, so a 1000 x 1400 image makes a 1000
    // x 1400-point page.
    EXPECT_EQ(pdfPageSize(pdf, 1), QSize(1000, 1400));
    EXPECT_EQ(pdfPageSize(pdf, 2), QSize(1400, 1000));

    const QString text1 = withoutSpace(pdfText(pdf, 1));
    const QString text2 = withoutSpace(pdfText(pdf, 2));
    for (const std::string &t : texts1)
        EXPECT_TRUE(text1.contains(withoutSpace(QString::fromStdString(t)))) << t << " not in " << text1.toStdString();
    EXPECT_TRUE(text1.contains("narrow"));
    EXPECT_FALSE(text1.contains("SKIPPEDBOX"));
    for (const std::string &t : texts2)
        EXPECT_TRUE(text2.contains(withoutSpace(QString::fromStdString(t)))) << t << " not in " << text2.toStdString();

    // The text sits at its block's box, measured from the page's top-left corner.
    const QPointF invoice = wordPosition(pdf, 1, "Invoice");
    // "Invoice" starts the block whose box begins at (100, 200). The y tolerance allows for where
    // pdftotext puts the top of the glyphs.
    EXPECT_NEAR(invoice.x(), 100, 1);
    EXPECT_NEAR(invoice.y(), 202, 3);
    const QPointF total = wordPosition(pdf, 2, "total");
    // "total" is the second word of a block that starts at x = 800, so only a lower bound is
    // checked.
    EXPECT_GT(total.x(), 900);
    EXPECT_NEAR(total.y(), 902, 3);

    // Rendered, each page is its image: the text lies under it and nothing is shifted or cut.
    const QImage r1 = render(pdf, 1, dir.path());
    const QImage r2 = render(pdf, 2, dir.path());
    ASSERT_EQ(r1.size(), portrait.size());
    ASSERT_EQ(r2.size(), landscape.size());
    // Below 1.0 per channel means the rendered page is its image, with the text layer showing
    // nothing visible over it.
    EXPECT_LT(meanDifference(r1, portrait), 1.0);
    EXPECT_LT(meanDifference(r2, landscape), 1.0);
    // These sample five pixels into the bottom-right marker and two pixels into the top-left blue
    // area. Both fail if the image is cropped, shifted or scaled.
    EXPECT_TRUE(near(r1.pixel(995, 1395), Qt::red));
    EXPECT_TRUE(near(r2.pixel(1395, 995), Qt::darkGreen));
    EXPECT_TRUE(near(r1.pixel(2, 2), QColor(40, 120, 200)));
}

TEST(PdfTextLayer, RenderedPdfPagesKeepTheirPageSize)
{
    // Pages rendered at 150 dpi from an A4 portrait and a US-letter landscape page.
    QTemporaryDir dir;
    // 72 points per inch over 150 pixels per inch gives 0.48 points per pixel.
    const double pointsPerPixel = 72.0 / 150.0;
    const QImage a4 = pageImage(1240, 1753, Qt::red);
    const QImage letter = pageImage(1650, 1275, Qt::darkGreen);
    QVector<PdfPageData> pages(3);
    pages[0].imgBytes = png(a4);
    // A page size makes the page that size in points and scales the image to fill it: 1240 x 1753
    // pixels map onto A4's 595.276 x 841.89 points.
    pages[0].pageSize = QSizeF(595.276, 841.89);
    pages[0].blocks = {block("Portrait heading", rect(200, 300, 900, 350))};
    pages[1].imgBytes = png(letter);
    pages[1].pageSize = QSizeF(792, 612);
    pages[1].blocks = {block("Landscape total", rect(1000, 1100, 1500, 1150))};
    // A picture between them stays one pixel per point.
    pages[2].imgBytes = png(pageImage(300, 200, Qt::red));
    pages[2].blocks = {block("Picture", rect(10, 20, 200, 50))};
    bool ok = false;
    const QString pdf = writePdf(dir, pages, &ok);
    EXPECT_TRUE(ok);

    ASSERT_EQ(pdfPageCount(pdf), 3);
    EXPECT_EQ(pdfPageSize(pdf, 1), QSize(595, 842));
    EXPECT_EQ(pdfPageSize(pdf, 2), QSize(792, 612));
    EXPECT_EQ(pdfPageSize(pdf, 3), QSize(300, 200));

    // The words lie where they were on the rendered page, in the page's points.
    const QPointF heading = wordPosition(pdf, 1, "Portrait");
    // Block coordinates are image pixels scaled by the same factor. 200 and 300 pixels become 96
    // and 144 points, and on the Letter page 1000 and 1100 become 480 and 528.
    EXPECT_NEAR(heading.x(), 200 * pointsPerPixel, 1);
    EXPECT_NEAR(heading.y(), 300 * pointsPerPixel, 2);
    const QPointF total = wordPosition(pdf, 2, "Landscape");
    EXPECT_NEAR(total.x(), 1000 * pointsPerPixel, 1);
    EXPECT_NEAR(total.y(), 1100 * pointsPerPixel, 2);
    const QPointF picture = wordPosition(pdf, 3, "Picture");
    EXPECT_NEAR(picture.x(), 10, 1);
    EXPECT_NEAR(picture.y(), 20, 3);

    // Rendered back at 150 dpi, each page is its image again: scaled, not cropped or shifted.
    const QString prefix = dir.filePath(QStringLiteral("back"));
    // Without -singlefile, pdftoppm adds the page number to each file name, giving the back-1.png
    // and back-2.png read below.
    run("pdftoppm", {"-r", "150", "-png", "-f", "1", "-l", "2", pdf, prefix});
    const QImage back1 = QImage(prefix + "-1.png").convertToFormat(QImage::Format_RGB32);
    const QImage back2 = QImage(prefix + "-2.png").convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(back1.isNull());
    ASSERT_FALSE(back2.isNull());
    // Whole points on the page and whole pixels on both renderings: a pixel or two apart.
    EXPECT_LE(std::abs(back1.width() - a4.width()), 2);
    EXPECT_LE(std::abs(back1.height() - a4.height()), 2);
    EXPECT_LE(std::abs(back2.width() - letter.width()), 2);
    EXPECT_LE(std::abs(back2.height() - letter.height()), 2);
    // Only the area both images share is compared, because the rendered sizes may be a pixel or
    // two off the source.
    const QSize common1 = a4.size().boundedTo(back1.size());
    const QSize common2 = letter.size().boundedTo(back2.size());
    EXPECT_LT(meanDifference(back1.copy(QRect(QPoint(), common1)), a4.copy(QRect(QPoint(), common1))), 2.0);
    EXPECT_LT(meanDifference(back2.copy(QRect(QPoint(), common2)), letter.copy(QRect(QPoint(), common2))), 2.0);
    EXPECT_TRUE(near(back1.pixel(common1.width() - 5, common1.height() - 5), Qt::red));
    EXPECT_TRUE(near(back2.pixel(common2.width() - 5, common2.height() - 5), Qt::darkGreen));
}

TEST(PdfTextLayer, AnUndecodableRenderedPageKeepsItsPageSize)
{
    QTemporaryDir dir;
    QVector<PdfPageData> pages(2);
    pages[0].imgBytes = "not an image";
    pages[0].pageSize = QSizeF(612, 792);
    pages[1].imgBytes = "not an image either";
    pages[1].pageSize = QSizeF(842, 595);
    bool ok = true;
    const QString pdf = writePdf(dir, pages, &ok);
    // ok is false because no page image could be decoded. Even so, each page takes its given size
    // instead of a default.
    EXPECT_FALSE(ok);
    ASSERT_EQ(pdfPageCount(pdf), 2);
    EXPECT_EQ(pdfPageSize(pdf, 1), QSize(612, 792));
    EXPECT_EQ(pdfPageSize(pdf, 2), QSize(842, 595));
}

TEST(PdfTextLayer, SizesNearStandardPaperStayExact)
{
    // 597 x 841 lies within the fuzzy tolerance of A4 (595 x 842).
    QTemporaryDir dir;
    QVector<PdfPageData> pages(2);
    // A 597 x 841-pixel image must give a 597 x 841-point page, not one snapped to A4. The second
    // page, A4 on its side, must keep its landscape orientation.
    pages[0].imgBytes = png(pageImage(597, 841, Qt::red));
    pages[1].imgBytes = png(pageImage(842, 595, Qt::red));
    bool ok = false;
    const QString pdf = writePdf(dir, pages, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(pdfPageSize(pdf, 1), QSize(597, 841));
    EXPECT_EQ(pdfPageSize(pdf, 2), QSize(842, 595));
}

TEST(PdfTextLayer, UndecodablePagesBecomeWhitePagesAndFail)
{
    QTemporaryDir dir;
    QVector<PdfPageData> pages(3);
    // An undecodable page without a page size becomes an 800 x 600-point white page, and its text
    // is dropped. Empty bytes on the third page do the same. The good page between them keeps its
    // size and text, while the build as a whole reports failure.
    pages[0].imgBytes = "not an image";
    pages[0].blocks = {block("LOSTTEXT", rect(10, 10, 200, 40))};
    pages[1].imgBytes = png(pageImage(300, 200, Qt::red));
    pages[1].blocks = {block("KEPTTEXT", rect(10, 10, 200, 40))};
    pages[2].imgBytes = QByteArray();
    bool ok = true;
    const QString pdf = writePdf(dir, pages, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(pdfPageCount(pdf), 3);
    EXPECT_EQ(pdfPageSize(pdf, 1), QSize(800, 600));
    EXPECT_EQ(pdfPageSize(pdf, 2), QSize(300, 200));
    EXPECT_EQ(pdfPageSize(pdf, 3), QSize(800, 600));
    EXPECT_FALSE(pdfText(pdf, 1).contains("LOSTTEXT"));
    EXPECT_TRUE(pdfText(pdf, 2).contains("KEPTTEXT"));
    const QImage white = render(pdf, 1, dir.path());
    ASSERT_EQ(white.size(), QSize(800, 600));
    EXPECT_TRUE(near(white.pixel(400, 300), Qt::white, 2));
    EXPECT_TRUE(near(white.pixel(799, 599), Qt::white, 2));
}

TEST(PdfTextLayer, TransparentAreasRenderWhite)
{
    QTemporaryDir dir;
    QImage img(200, 100, QImage::Format_ARGB32);
    // The picture is transparent except for a black 50 x 50 square at the top-left. Transparent
    // areas must come out white, not black.
    img.fill(Qt::transparent);
    QPainter(&img).fillRect(QRect(0, 0, 50, 50), Qt::black);
    QVector<PdfPageData> pages(1);
    pages[0].imgBytes = png(img);
    bool ok = false;
    const QString pdf = writePdf(dir, pages, &ok);
    EXPECT_TRUE(ok);
    const QImage r = render(pdf, 1, dir.path());
    ASSERT_EQ(r.size(), QSize(200, 100));
    EXPECT_TRUE(near(r.pixel(150, 80), Qt::white, 4));
    EXPECT_TRUE(near(r.pixel(20, 20), Qt::black, 24));
}

TEST(PdfTextLayer, ReusedOutputArrayHoldsOnlyTheNewPdf)
{
    QVector<PdfPageData> pages(1);
    pages[0].imgBytes = png(pageImage(120, 80, Qt::red));
    QByteArray fresh;
    ASSERT_TRUE(PdfTextLayer::buildSearchablePdf(fresh, pages));
    // The reused array starts three times as long as the PDF and filled with 'x'. An equal size
    // afterwards shows the build replaces the array's contents rather than writing over part of it
    // or after it.
    QByteArray reused(fresh.size() * 3, 'x');
    ASSERT_TRUE(PdfTextLayer::buildSearchablePdf(reused, pages));
    EXPECT_EQ(reused.size(), fresh.size());
    EXPECT_TRUE(reused.startsWith("%PDF-"));
    EXPECT_TRUE(reused.trimmed().endsWith("%%EOF"));
}

TEST(PdfTextLayer, EmptyPageListFails)
{
    QByteArray out;
    EXPECT_FALSE(PdfTextLayer::buildSearchablePdf(out, {}));
}

TEST(PdfTextLayer, FontSizeIsMeanEdgeHeightWithFloor)
{
    struct Case {
        std::vector<int> box;
        int px;
    };
    // The font size is the mean of the left edge (bottom-left y minus top-left y) and the right
    // edge (bottom-right y minus top-right y), with a floor of 6. Edges 20 and 24 give 22, edges
    // 20 and 21 give 20.5 and so 20, and a 4-pixel box is raised to 6.
    const Case cases[] = {
        {{0, 0, 100, 0, 100, 24, 0, 20}, 22},  // left edge 20, right edge 24
        {{0, 0, 100, 0, 100, 21, 0, 20}, 20},  // rounded down
        {rect(0, 0, 100, 4), 6},               // floor
        {rect(0, 0, 100, 6), 6},
        {{0, 30, 100, 30, 100, 0, 0, 0}, 30},  // upside-down corners count by absolute height
    };
    for (const Case &c : cases)
        EXPECT_EQ(PdfTextLayer::fontPixelSize(c.box), c.px);
}

namespace {

// Standard error while body runs (the two lines a searchable PDF writes there, and Qt's log).
template <typename Body>
std::string standardErrorOf(Body body)
{
    // Uses gtest's internal stderr capture around body, so anything body or Qt's log writes to
    // standard error is returned as one string.
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

// Takes the first limit bytes, then refuses every write, as a full disk does.
class FillingDevice : public QIODevice {
public:
    // The device is opened unbuffered so that every write reaches writeData at once and is
    // measured against the limit as it arrives.
    explicit FillingDevice(qint64 limit) : limit_(limit) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    // Bytes accepted so far. The last test expects the done line to report exactly this count.
    qint64 taken = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        // A write that would pass the limit is refused whole with -1, QIODevice's error result.
        // With a limit of 2000 and 1900 taken, a 200-byte write fails and taken stays at 1900.
        if (taken + length > limit_)
            return -1;
        taken += length;
        return length;
    }

private:
    qint64 limit_;
};

}  // namespace

// The start line with the page count and the done line with ok=1 only for a document that
// was made whole: every page drawn, every byte on the device.
TEST(PdfTextLayer, StandardErrorSaysWhetherTheDocumentWasMade)
{
    const QByteArray good = png(pageImage(300, 200, Qt::red));
    struct Case {
        const char *what;
        QVector<QByteArray> pages;
        const char *startLine;
        const char *doneLine;
    } const cases[] = {
        {"one page", {good}, "buildSearchablePdf: pages=1\n", "done: ok=1, output.size="},
        {"a page that is not an image", {good, "not an image"}, "buildSearchablePdf: pages=2\n", "done: ok=0,"},
        {"no pages", {}, "buildSearchablePdf: pages=0\n", "done: ok=0, output.size=0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QVector<PdfPageData> pages;
        for (const QByteArray &bytes : c.pages)
            pages.append(PdfPageData{bytes, {}, {}});
        QByteArray out;
        const std::string err = standardErrorOf([&] { PdfTextLayer::buildSearchablePdf(out, pages); });
        // Both lines carry the "[PdfTextLayer] " prefix. The start line must come before the done
        // line, and only one done line may appear.
        const size_t start = err.find(std::string("[PdfTextLayer] ") + c.startLine);
        const size_t done = err.find(std::string("[PdfTextLayer] buildSearchablePdf ") + c.doneLine);
        ASSERT_NE(start, std::string::npos) << err;
        ASSERT_NE(done, std::string::npos) << err;
        EXPECT_LT(start, done) << err;
        // Searching from just past the first done line finds any second one.
        EXPECT_EQ(err.find("[PdfTextLayer] buildSearchablePdf done:", done + 1), std::string::npos)
            << "a second done line\n"
            << err;
    }
}

// A document written page by page says its page count as it starts, when the caller knows it
// then, and ends with a done line however it ends.
TEST(PdfTextLayer, TheStartLineComesFirstWhenTheCountIsKnown)
{
    const QImage page = pageImage(300, 200, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    std::unique_ptr<PdfTextLayer> writer;
    // Given the page count, the constructor writes the start line at once, before any page is
    // added.
    const std::string atStart = standardErrorOf([&] { writer = std::make_unique<PdfTextLayer>(&buffer, 2); });
    EXPECT_EQ(atStart, "[PdfTextLayer] buildSearchablePdf: pages=2\n");
    const std::string rest = standardErrorOf([&] {
        writer->addPage(page, {block("Kestrel", rect(10, 10, 120, 40))});
        writer->addPage(page, {});
        EXPECT_TRUE(writer->finish());
    });
    // The start line, already written, must not repeat when pages are added or the writer
    // finishes.
    EXPECT_EQ(rest.find("buildSearchablePdf: pages="), std::string::npos) << rest;
    // output.size must equal the number of bytes that reached the buffer.
    EXPECT_NE(
        rest.find("[PdfTextLayer] buildSearchablePdf done: ok=1, output.size=" + std::to_string(bytes.size()) + "\n"),
        std::string::npos)
        << rest;

    // Given up before its end (a stop request, a failure): not made.
    buffer.close();
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    const std::string givenUp = standardErrorOf([&] {
        // unfinished is destroyed at the lambda's end without finish, and that must still write a
        // done line with ok=0.
        PdfTextLayer unfinished(&second, 3);
        unfinished.addPage(page, {});
    });
    EXPECT_NE(givenUp.find("[PdfTextLayer] buildSearchablePdf: pages=3\n"), std::string::npos) << givenUp;
    EXPECT_NE(givenUp.find("[PdfTextLayer] buildSearchablePdf done: ok=0,"), std::string::npos) << givenUp;

    // A caller that cannot say the count as it starts has both lines at the end.
    QBuffer third;
    third.open(QIODevice::WriteOnly);
    const std::string unknown = standardErrorOf([&] {
        // Without a count, the start line waits until finish. It then gives the three pages added,
        // still before the done line.
        PdfTextLayer later(&third);
        later.addPage(page, {});
        later.addPage(page, {});
        later.addPage(page, {});
        EXPECT_TRUE(later.finish());
    });
    const size_t start = unknown.find("[PdfTextLayer] buildSearchablePdf: pages=3\n");
    ASSERT_NE(start, std::string::npos) << unknown;
    EXPECT_LT(start, unknown.find("[PdfTextLayer] buildSearchablePdf done: ok=1,")) << unknown;
}

// A device that stops taking bytes part of the way (a full disk): QPdfWriter goes on as if
// all were written, but the document is not made.
TEST(PdfTextLayer, ADeviceThatStopsTakingBytesIsNoDocumentMade)
{
    const QImage page = pageImage(600, 400, Qt::red);
    // The device takes only 2000 bytes, and finish must then report that the document was not
    // made.
    FillingDevice full(2000);
    const std::string err = standardErrorOf([&] {
        PdfTextLayer writer(&full, 1);
        // The page is accepted while bytes are refused underneath, so only finish can report the
        // loss.
        EXPECT_TRUE(writer.addPage(page, {block("Heron", rect(10, 10, 120, 40))}));
        EXPECT_FALSE(writer.finish());
    });
    // The done line reports the bytes the device actually took, not the size of what the writer
    // produced.
    EXPECT_NE(
        err.find("[PdfTextLayer] buildSearchablePdf done: ok=0, output.size=" + std::to_string(full.taken) + "\n"),
        std::string::npos)
        << err;
    EXPECT_EQ(err.find("ok=1"), std::string::npos) << err;
}
