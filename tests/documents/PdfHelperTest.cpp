// PDF pages to pictures, on PDFs written by QPdfWriter or by hand in the test.
#include "documents/PdfHelper.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A one-page PDF with the given page dictionary entries and content stream.
QByteArray handWrittenPdf(const QByteArray &pageEntries, const QByteArray &content)
{
    // Objects are numbered from 1 in list order: the catalog is 1, the page tree 2, the page 3 and
    // its content stream 4, which matches the "n 0 R" references inside them. /Length is the
    // content's byte count, which is 0 for an empty stream.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    // Holds the byte offset of each object's "obj" line, taken before the object is appended, for
    // the cross-reference table.
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = pdf.size();
    // The table starts with the free entry for object 0, so it lists objects.size() + 1 entries,
    // here 5. Each entry is exactly 20 bytes, which is why offsets are padded to ten digits: 9
    // becomes 0000000009.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the byte offset of the "xref" keyword, which was recorded before the table
    // was appended.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

class PdfHelperTest : public ::testing::Test {
protected:
    // PdfHelper is used only through static calls, so an open document would outlive a test.
    // Closing it here lets every test start with none open.
    void TearDown() override { PdfHelper::close(); }

    // The open check uses EXPECT rather than ASSERT because gtest's fatal assertions only compile
    // in functions returning void. The QFile closes when it leaves scope, so the bytes are on disk
    // before the caller loads the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Pages of the given size, zero margins; draw() paints each page in points.
    QString writeWithQt(const QString &name, const QPageSize &size, int pages,
                        const std::function<void(QPainter &, int)> &draw = {})
    {
        const QString path = dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(size);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // At 72 dpi one painter unit is one point, so draw callbacks place shapes in page points.
        // With zero margins, (0, 0) is the page's top-left corner.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0) writer.newPage();
            if (draw) draw(painter, page);
        }
        // Ending the painter finishes the file, which must happen before the returned path is
        // loaded.
        painter.end();
        return path;
    }

    static QImage render(int page, int dpi)
    {
        const QPixmap pixmap = PdfHelper::renderPage(page, dpi);
        // Converting to RGB32 drops alpha, so pixel checks compare colours only. A refused render
        // comes back as a null image, whose size is (0, 0).
        return pixmap.isNull() ? QImage() : pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The folder is removed with the fixture, so each test writes into its own empty folder and
    // file names can repeat across tests.
    QTemporaryDir dir;
};

TEST_F(PdfHelperTest, PageSizesFollowTheResolution)
{
    struct Case {
        const char *what;
        QPageSize size;
        int dpi;
        QSize pixels;
    };
    // Pixel sizes are points times dpi / 72, cut down to whole pixels. Letter is 612 x 792 points,
    // so 150 dpi gives 1275 x 1650. A4's 595 x 842 gives 1239.6 x 1754.2, hence 1239 x 1754, and
    // at 1 dpi 8.3 x 11.7 becomes 8 x 11.
    const Case cases[] = {
        {"US Letter at 150 dpi", QPageSize(QPageSize::Letter), 150, QSize(1275, 1650)},
        {"A4 at 150 dpi", QPageSize(QPageSize::A4), 150, QSize(1239, 1754)},
        {"A4 at 72 dpi keeps its points", QPageSize(QPageSize::A4), 72, QSize(595, 842)},
        {"A4 at 1 dpi", QPageSize(QPageSize::A4), 1, QSize(8, 11)},
    };
    for (const Case &c : cases) {
        // The same file name is rewritten for each case, and load replaces whatever document the
        // previous case left open.
        ASSERT_TRUE(PdfHelper::load(writeWithQt("size.pdf", c.size, 1))) << c.what;
        EXPECT_EQ(PdfHelper::pageCount(), 1) << c.what;
        EXPECT_EQ(render(0, c.dpi).size(), c.pixels) << c.what;
    }
}

TEST_F(PdfHelperTest, CropBoxAndRotationDecideTheSize)
{
    // The crop box sets the size, not the media box: 300 x 400 points at 150 dpi is 625 x 833.3,
    // so 625 x 833.
    ASSERT_TRUE(PdfHelper::load(write("crop.pdf", handWrittenPdf("/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", ""))));
    EXPECT_EQ(render(0, 150).size(), QSize(625, 833));

    // A4 portrait turned a quarter clockwise, with a red square in its bottom-left
    // corner, which the turn brings to the top-left.
    ASSERT_TRUE(PdfHelper::load(write("rotated.pdf", handWrittenPdf("/MediaBox [0 0 595 842] /Rotate 90",
                                                                    "1 0 0 rg 0 0 100 100 re f"))));
    const QImage image = render(0, 150);
    // /Rotate 90 swaps the dimensions: 842 x 595 points at 150 dpi gives 1754 x 1239. The
    // 100-point square covers about 208 pixels from the top-left, so (20, 20) lies inside it,
    // while the other two sampled corners are blank.
    ASSERT_EQ(image.size(), QSize(1754, 1239));
    EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(1734, 1219)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(image.pixel(20, 1219)), QColor(255, 255, 255));
}

TEST_F(PdfHelperTest, PageSizeInPointsIsTheRenderedPage)
{
    // An empty size stands for no open document, an index past the last page, or a negative index.
    EXPECT_TRUE(PdfHelper::pageSize(0).isEmpty()) << "no document open";
    ASSERT_TRUE(PdfHelper::load(write("crop.pdf", handWrittenPdf("/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", ""))));
    EXPECT_EQ(PdfHelper::pageSize(0), QSizeF(300, 400));
    EXPECT_TRUE(PdfHelper::pageSize(1).isEmpty());
    EXPECT_TRUE(PdfHelper::pageSize(-1).isEmpty());

    // Fractional A4 points test the cut to whole pixels: 841.89 x 150 / 72 is 1753.9 and 595.276 x
    // 150 / 72 is 1240.2.
    ASSERT_TRUE(PdfHelper::load(write("a4.pdf", handWrittenPdf("/MediaBox [0 0 595.276 841.89] /Rotate 90", ""))));
    const QSizeF turned = PdfHelper::pageSize(0);
    EXPECT_NEAR(turned.width(), 841.89, 0.01);
    EXPECT_NEAR(turned.height(), 595.276, 0.01);
    // The picture is that size at the resolution, cut down to whole pixels.
    EXPECT_EQ(render(0, 150).size(), QSize(1753, 1240));
}

TEST_F(PdfHelperTest, ColoursStayAndTransparentAreasAreWhite)
{
    const QString path = writeWithQt("colours.pdf", QPageSize(QPageSize::A4), 1, [](QPainter &p, int) {
        p.fillRect(QRectF(0, 0, 100, 100), QColor(255, 0, 0));
        p.fillRect(QRectF(100, 0, 100, 100), QColor(0, 255, 0));
        p.fillRect(QRectF(200, 0, 100, 100), QColor(0, 0, 255));
        p.fillRect(QRectF(300, 0, 100, 100), QColor(0, 0, 0, 128));  // half-transparent black
        p.setPen(QColor(255, 0, 0));
        QFont font;
        font.setPixelSize(60);
        p.setFont(font);
        p.drawText(QPointF(20, 300), "RED TEXT");
    });
    ASSERT_TRUE(PdfHelper::load(path));
    // At 72 dpi each pixel is one point, so the samples at x = 50, 150, 250 and 350 land in the
    // middle of the four 100-point squares.
    const QImage image = render(0, 72);
    ASSERT_EQ(image.size(), QSize(595, 842));
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(150, 50)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(250, 50)), QColor(0, 0, 255));
    const QColor grey(image.pixel(350, 50));
    EXPECT_NEAR(grey.red(), 127, 3) << "half-transparent black must land on white";
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_EQ(QColor(image.pixel(500, 700)), QColor(255, 255, 255));
    // The raw pixmap is checked before conversion, so a blank area must be opaque white, not
    // merely white once alpha is dropped.
    EXPECT_EQ(qAlpha(PdfHelper::renderPage(0, 72).toImage().pixel(500, 700)), 255);

    // The text is drawn, and only in red tones.
    int textPixels = 0;
    // The baseline is at y = 300 with 60-pixel glyphs, so rows 240 to 309 hold the letters.
    // Antialiased edges blend red with white, which keeps red at 255 and green equal to blue.
    for (int y = 240; y < 310; ++y)
        for (int x = 10; x < 400; ++x) {
            const QColor c(image.pixel(x, y));
            if (c == Qt::white) continue;
            ++textPixels;
            EXPECT_EQ(c.red(), 255) << x << "," << y;
            EXPECT_EQ(c.green(), c.blue()) << x << "," << y;
        }
    // This keeps the loop from passing when nothing was drawn at all.
    EXPECT_GT(textPixels, 1000);
}

// pdftoppm (poppler-utils) renders the same page independently; the pictures must agree
// up to antialiasing noise.
TEST_F(PdfHelperTest, MatchesAnIndependentRendering)
{
    const QString path = writeWithQt("mixed.pdf", QPageSize(QPageSize::A5), 1, [](QPainter &p, int) {
        p.fillRect(QRectF(30, 30, 120, 60), QColor(200, 40, 90));
        p.setPen(QPen(QColor(20, 90, 200), 3));
        p.drawEllipse(QRectF(180, 40, 150, 100));
        QFont font;
        font.setPixelSize(24);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPointF(30, 220), "Invoice 2024-117: 3 x 49.90");
    });
    ASSERT_TRUE(PdfHelper::load(path));
    // A5 is 420 x 595 points, so 100 dpi gives 583.3 x 826.4, and this render is 583 x 826.
    const QImage ours = render(0, 100);
    ASSERT_FALSE(ours.isNull());

    const QString prefix = dir.filePath("reference");
    // pdftoppm must be on the PATH. With -singlefile it writes prefix.png, with no page number in
    // the name.
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "100", "-png", "-singlefile", path, prefix}), 0);
    const QImage reference = QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
    // pdftoppm rounds the pixel size up where the page size is cut down; compare the
    // common area.
    ASSERT_LE(qAbs(reference.width() - ours.width()), 1);
    ASSERT_LE(qAbs(reference.height() - ours.height()), 1);
    qint64 difference = 0;
    // Counts dark pixels in the reference, so two blank pictures cannot agree by both being empty.
    int inked = 0;
    const int width = qMin(ours.width(), reference.width());
    const int height = qMin(ours.height(), reference.height());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb a = ours.pixel(x, y), b = reference.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            if (qGray(b) < 128) ++inked;
        }
    EXPECT_GT(inked, 2000);
    // The summed difference is divided over three channels per pixel. Below 1.0 means the pictures
    // differ by less than one level in 255 on average.
    EXPECT_LT(double(difference) / (3.0 * width * height), 1.0) << "mean difference per channel";
}

TEST_F(PdfHelperTest, FilesThatCannotBeOpenedLeaveNothingOpen)
{
    const QString good = writeWithQt("good.pdf", QPageSize(QPageSize::A4), 2);
    const QString textFile = write("notes.pdf", "These are plain notes, not a PDF.\n");
    const QString truncated = write("truncated.pdf", QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog"));
    const QString noPages = write("empty.pdf", QByteArray(
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
        "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
        "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n110\n%%EOF\n"));
    // A folder with a PDF name checks that load refuses directories whatever they are called.
    QDir(dir.path()).mkdir("folder.pdf");
    struct Case {
        const char *what;
        QString path;
    };
    const Case cases[] = {
        {"missing file", dir.filePath("missing.pdf")},
        {"folder", dir.filePath("folder.pdf")},
        {"empty path", QString()},
        {"not a PDF", textFile},
        {"truncated PDF", truncated},
        {"PDF without pages", noPages},
        {"encrypted PDF", QStringLiteral(KARVO_TEST_DIR "/fixtures/encrypted.pdf")},
    };
    // Each case first opens a good two-page document, so the checks show that a failed load closes
    // it instead of keeping the earlier document.
    for (const Case &c : cases) {
        ASSERT_TRUE(PdfHelper::load(good)) << c.what;
        EXPECT_FALSE(PdfHelper::load(c.path)) << c.what;
        EXPECT_EQ(PdfHelper::pageCount(), 0) << c.what;
        EXPECT_TRUE(PdfHelper::renderPage(0, 150).isNull()) << c.what;
    }
}

TEST_F(PdfHelperTest, BadPageIndexesLeaveTheDocumentOpen)
{
    ASSERT_TRUE(PdfHelper::load(writeWithQt("three.pdf", QPageSize(QPageSize::A5), 3)));
    EXPECT_EQ(PdfHelper::pageCount(), 3);
    // For three pages only indexes 0 to 2 are valid.
    for (int page : {-1, 3, 1000}) {
        EXPECT_TRUE(PdfHelper::renderPage(page, 150).isNull()) << page;
        EXPECT_EQ(PdfHelper::pageCount(), 3) << page;
    }
    EXPECT_FALSE(PdfHelper::renderPage(2, 150).isNull());
}

TEST_F(PdfHelperTest, ResolutionsAndSizesBeyondTheLimitsAreRefused)
{
    ASSERT_TRUE(PdfHelper::load(writeWithQt("a4.pdf", QPageSize(QPageSize::A4), 1)));
    // A resolution of 0, a negative one, or one above 1200 gives nothing, while the first test
    // shows 1 dpi is accepted.
    for (int dpi : {0, -150, 1201, 1 << 30}) EXPECT_TRUE(PdfHelper::renderPage(0, dpi).isNull()) << dpi;

    // The largest page PDF allows (200 x 200 inches) only fits at low resolutions.
    ASSERT_TRUE(PdfHelper::load(write("huge.pdf", handWrittenPdf("/MediaBox [0 0 14400 14400]", ""))));
    // 14400 points at 72 dpi is 14400 x 14400, about 207 million pixels, and is refused. At 1200
    // dpi each side would be 240000 pixels, and their product is beyond int's range.
    EXPECT_TRUE(PdfHelper::renderPage(0, 72).isNull());    // 207 million pixels
    EXPECT_TRUE(PdfHelper::renderPage(0, 1200).isNull());  // would overflow int
    // A refused render leaves the document open.
    EXPECT_EQ(PdfHelper::pageCount(), 1);
    // At 10 dpi each side is 14400 x 10 / 72 = 2000 pixels, four million in all, which is
    // accepted.
    EXPECT_EQ(render(0, 10).size(), QSize(2000, 2000));

    // A page too small to give a single pixel.
    ASSERT_TRUE(PdfHelper::load(write("tiny.pdf", handWrittenPdf("/MediaBox [0 0 10 10]", ""))));
    // 10 points at 1 dpi is 0.14 pixels, which is cut down to zero.
    EXPECT_TRUE(PdfHelper::renderPage(0, 1).isNull());
    EXPECT_EQ(render(0, 72).size(), QSize(10, 10));
}

TEST_F(PdfHelperTest, NothingIsRenderedWithoutADocument)
{
    PdfHelper::close();
    PdfHelper::close();  // twice is harmless
    EXPECT_EQ(PdfHelper::pageCount(), 0);
    EXPECT_TRUE(PdfHelper::renderPage(0, 150).isNull());
}

TEST_F(PdfHelperTest, NonAsciiPathsOpenInPlace)
{
    // This directory under the system temp folder is listed before and after loading. An unchanged
    // list shows the file was opened at its own path rather than copied there.
    const QString tempCopies = QDir::tempPath() + "/Pellmor";
    const QStringList before = QDir(tempCopies).entryList(QDir::Files);
    const QString path = writeWithQt(QString::fromUtf8("发票 扫描件 é.pdf"), QPageSize(QPageSize::Letter), 2);
    ASSERT_TRUE(PdfHelper::load(path));
    EXPECT_EQ(PdfHelper::pageCount(), 2);
    // Page 1 is the second Letter page: 612 x 792 points at 150 dpi is 1275 x 1650.
    EXPECT_EQ(render(1, 150).size(), QSize(1275, 1650));
    EXPECT_EQ(QDir(tempCopies).entryList(QDir::Files), before) << "no temporary copy";
}

TEST_F(PdfHelperTest, LoadingAnotherDocumentReplacesTheFirst)
{
    ASSERT_TRUE(PdfHelper::load(writeWithQt("one.pdf", QPageSize(QPageSize::A4), 1)));
    ASSERT_TRUE(PdfHelper::load(writeWithQt("four.pdf", QPageSize(QPageSize::Letter), 4)));
    EXPECT_EQ(PdfHelper::pageCount(), 4);
    // Page 3 exists only in the second document, and at 72 dpi it renders at its Letter size in
    // points, 612 x 792.
    EXPECT_EQ(render(3, 72).size(), QSize(612, 792));
}

// A QtMessageHandler is a plain function pointer and cannot capture, so the handler reaches the
// test's list through this global. It is null outside the capture window, so messages arriving
// then are dropped.
QStringList *capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedMessages) capturedMessages->append(message);
}

TEST_F(PdfHelperTest, DiagnosticsGoThroughTheQtLog)
{
    const QString broken = write("broken.pdf", "%PDF-1.4\nnot really a PDF at all\n");
    QStringList messages;
    capturedMessages = &messages;
    QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    const bool loaded = PdfHelper::load(broken);
    // The previous handler is restored right after the load, so only this load's messages are
    // captured. The global is cleared before the local list goes out of scope.
    qInstallMessageHandler(previous);
    capturedMessages = nullptr;

    EXPECT_FALSE(loaded);
    // The exact texts pin the log format: a "[PdfHelper]" prefix, the failing call with the quoted
    // path, and a separate line carrying the library's error code.
    EXPECT_TRUE(messages.contains(QString("[PdfHelper] ERROR: FPDF_LoadDocument failed: \"%1\"").arg(broken)))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains("[PdfHelper] PDF error code: 3")) << messages.join('\n').toStdString();
    // The PDF library's own complaints about the file arrive as log messages too.
    EXPECT_FALSE(messages.filter("[poppler]").isEmpty()) << messages.join('\n').toStdString();
}

TEST(PdfHelperNames, IsPdfFileLooksAtTheEndOnly)
{
    // Matching is on the ".pdf" suffix, in any letter case and after any characters. A bare "pdf"
    // without the dot and the empty name are refused.
    EXPECT_TRUE(PdfHelper::isPdfFile("report.pdf"));
    EXPECT_TRUE(PdfHelper::isPdfFile("REPORT.PDF"));
    EXPECT_TRUE(PdfHelper::isPdfFile(QString::fromUtf8("目录/扫描.Pdf")));
    EXPECT_FALSE(PdfHelper::isPdfFile("scan.pdf.png"));
    EXPECT_FALSE(PdfHelper::isPdfFile("scan.pdfx"));
    EXPECT_FALSE(PdfHelper::isPdfFile("pdf"));
    EXPECT_FALSE(PdfHelper::isPdfFile(""));
}

}  // namespace
