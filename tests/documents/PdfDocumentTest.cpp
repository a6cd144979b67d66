// PDF pages to pictures, on PDFs written by QPdfWriter or by hand in the test.
#include "documents/PdfDocument.h"

#include "documents/ImageInput.h"
#include "tests/support/FormBombPdf.h"
#include "tests/support/PdfObjects.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <vector>

namespace {

// A one-page PDF with the given page dictionary entries and content stream.
QByteArray handWrittenPdf(const QByteArray &pageEntries, const QByteArray &content)
{
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Contents 4 0 R /Resources << >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    return pdfOfObjects(objects);
}

QStringList *capturedMessages = nullptr;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (capturedMessages)
        capturedMessages->append(message);
}

// Collects the Qt log messages written while it lives.
struct LogCapture {
    explicit LogCapture(QStringList &messages) : previous(qInstallMessageHandler(captureMessage))
    {
        capturedMessages = &messages;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        capturedMessages = nullptr;
    }
    QtMessageHandler previous;
};

class PdfDocumentTest : public ::testing::Test {
protected:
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
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            if (draw)
                draw(painter, page);
        }
        painter.end();
        return path;
    }

    static QImage render(const PdfDocument &document, int page, int dpi)
    {
        const QImage image = document.renderPage(page, dpi);
        EXPECT_TRUE(image.isNull() || image.format() == QImage::Format_RGB32);
        return image;
    }

    QTemporaryDir dir;
};

TEST_F(PdfDocumentTest, PageSizesFollowTheResolution)
{
    struct Case {
        const char *what;
        QPageSize size;
        int dpi;
        QSize pixels;
    };
    const Case cases[] = {
        {"US Letter at 150 dpi", QPageSize(QPageSize::Letter), 150, QSize(1275, 1650)},
        {"A4 at 150 dpi", QPageSize(QPageSize::A4), 150, QSize(1239, 1754)},
        {"A4 at 72 dpi keeps its points", QPageSize(QPageSize::A4), 72, QSize(595, 842)},
        {"A4 at 1 dpi", QPageSize(QPageSize::A4), 1, QSize(8, 11)},
    };
    for (const Case &c : cases) {
        const PdfDocument document(writeWithQt("size.pdf", c.size, 1));
        ASSERT_TRUE(document.isOpen()) << c.what;
        EXPECT_EQ(document.pageCount(), 1) << c.what;
        EXPECT_EQ(render(document, 0, c.dpi).size(), c.pixels) << c.what;
    }
}

TEST_F(PdfDocumentTest, CropBoxAndRotationDecideTheSize)
{
    const PdfDocument crop(write("crop.pdf", handWrittenPdf("/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", "")));
    EXPECT_EQ(render(crop, 0, 150).size(), QSize(625, 833));

    // A4 portrait turned a quarter clockwise, with a red square in its bottom-left
    // corner, which the turn brings to the top-left.
    const PdfDocument rotated(
        write("rotated.pdf", handWrittenPdf("/MediaBox [0 0 595 842] /Rotate 90", "1 0 0 rg 0 0 100 100 re f")));
    const QImage image = render(rotated, 0, 150);
    ASSERT_EQ(image.size(), QSize(1754, 1239));
    EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(1734, 1219)), QColor(255, 255, 255));
    EXPECT_EQ(QColor(image.pixel(20, 1219)), QColor(255, 255, 255));
}

TEST_F(PdfDocumentTest, PageSizeInPointsIsTheRenderedPage)
{
    EXPECT_TRUE(PdfDocument().pageSize(0).isEmpty()) << "no document open";
    const PdfDocument crop(write("crop.pdf", handWrittenPdf("/MediaBox [0 0 612 792] /CropBox [0 0 300 400]", "")));
    EXPECT_EQ(crop.pageSize(0), QSizeF(300, 400));
    EXPECT_TRUE(crop.pageSize(1).isEmpty());
    EXPECT_TRUE(crop.pageSize(-1).isEmpty());

    const PdfDocument a4(write("a4.pdf", handWrittenPdf("/MediaBox [0 0 595.276 841.89] /Rotate 90", "")));
    const QSizeF turned = a4.pageSize(0);
    EXPECT_NEAR(turned.width(), 841.89, 0.01);
    EXPECT_NEAR(turned.height(), 595.276, 0.01);
    // The picture is that size at the resolution, cut down to whole pixels.
    EXPECT_EQ(render(a4, 0, 150).size(), QSize(1753, 1240));
}

TEST_F(PdfDocumentTest, ColoursStayAndTransparentAreasAreWhite)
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
    const PdfDocument document(path);
    const QImage image = render(document, 0, 72);
    ASSERT_EQ(image.size(), QSize(595, 842));
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(150, 50)), QColor(0, 255, 0));
    EXPECT_EQ(QColor(image.pixel(250, 50)), QColor(0, 0, 255));
    const QColor grey(image.pixel(350, 50));
    EXPECT_NEAR(grey.red(), 127, 3) << "half-transparent black must land on white";
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
    EXPECT_EQ(QColor(image.pixel(500, 700)), QColor(255, 255, 255));
    EXPECT_EQ(qAlpha(image.pixel(500, 700)), 255);

    // The text is drawn, and only in red tones.
    int textPixels = 0;
    for (int y = 240; y < 310; ++y)
        for (int x = 10; x < 400; ++x) {
            const QColor c(image.pixel(x, y));
            if (c == Qt::white)
                continue;
            ++textPixels;
            EXPECT_EQ(c.red(), 255) << x << "," << y;
            EXPECT_EQ(c.green(), c.blue()) << x << "," << y;
        }
    EXPECT_GT(textPixels, 1000);
}

// pdftoppm (poppler-utils) renders the same page independently; the pictures must agree
// up to antialiasing noise.
TEST_F(PdfDocumentTest, MatchesAnIndependentRendering)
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
    const PdfDocument document(path);
    const QImage ours = render(document, 0, 100);
    ASSERT_FALSE(ours.isNull());

    const QString prefix = dir.filePath("reference");
    ASSERT_EQ(QProcess::execute("pdftoppm", {"-r", "100", "-png", "-singlefile", path, prefix}), 0);
    const QImage reference = QImage(prefix + ".png").convertToFormat(QImage::Format_RGB32);
    // pdftoppm rounds the pixel size up where the page size is cut down; compare the
    // common area.
    ASSERT_LE(qAbs(reference.width() - ours.width()), 1);
    ASSERT_LE(qAbs(reference.height() - ours.height()), 1);
    qint64 difference = 0;
    int inked = 0;
    const int width = qMin(ours.width(), reference.width());
    const int height = qMin(ours.height(), reference.height());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const QRgb a = ours.pixel(x, y), b = reference.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            if (qGray(b) < 128)
                ++inked;
        }
    EXPECT_GT(inked, 2000);
    EXPECT_LT(double(difference) / (3.0 * width * height), 1.0) << "mean difference per channel";
}

TEST_F(PdfDocumentTest, FilesThatCannotBeOpenedLeaveNothingOpen)
{
    const QString good = writeWithQt("good.pdf", QPageSize(QPageSize::A4), 2);
    const QString textFile = write("notes.pdf", "These are plain notes, not a PDF.\n");
    const QString truncated = write("truncated.pdf", QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog"));
    const QString noPages =
        write("empty.pdf", QByteArray("%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
                                      "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
                                      "xref\n0 3\n0000000000 65535 f \n0000000009 00000 n \n0000000058 00000 n \n"
                                      "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n110\n%%EOF\n"));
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
    for (const Case &c : cases) {
        PdfDocument document(good);
        ASSERT_TRUE(document.isOpen()) << c.what;
        EXPECT_FALSE(document.open(c.path)) << c.what;
        EXPECT_FALSE(document.isOpen()) << c.what;
        EXPECT_EQ(document.pageCount(), 0) << c.what;
        EXPECT_TRUE(document.renderPage(0, 150).isNull()) << c.what;
        EXPECT_FALSE(PdfDocument(c.path).isOpen()) << c.what;
    }
}

TEST_F(PdfDocumentTest, BadPageIndexesLeaveTheDocumentOpen)
{
    const PdfDocument document(writeWithQt("three.pdf", QPageSize(QPageSize::A5), 3));
    EXPECT_EQ(document.pageCount(), 3);
    for (int page : {-1, 3, 1000}) {
        EXPECT_TRUE(document.renderPage(page, 150).isNull()) << page;
        EXPECT_EQ(document.pageCount(), 3) << page;
    }
    EXPECT_FALSE(document.renderPage(2, 150).isNull());
}

TEST_F(PdfDocumentTest, ResolutionsOutsideTheLimitsAndPagesTooSmallAreRefused)
{
    const PdfDocument a4(writeWithQt("a4.pdf", QPageSize(QPageSize::A4), 1));
    for (int dpi : {0, -150, 1201, 1 << 30})
        EXPECT_TRUE(a4.renderPage(0, dpi).isNull()) << dpi;
    EXPECT_EQ(a4.pageCount(), 1);

    // A page too small to give a single pixel.
    const PdfDocument tiny(write("tiny.pdf", handWrittenPdf("/MediaBox [0 0 10 10]", "")));
    EXPECT_TRUE(tiny.renderPage(0, 1).isNull());
    EXPECT_EQ(render(tiny, 0, 72).size(), QSize(10, 10));
}

// A page that would exceed the pixel limit at the asked resolution is drawn at the highest
// resolution that keeps it within: a scan-sized page of a few bytes must not take gigabytes.
TEST_F(PdfDocumentTest, OversizedPagesAreRenderedWithinThePixelLimit)
{
    struct Case {
        const char *what;
        double points;
        int dpi;
    };
    // Each case draws a page of 80 million pixels, which takes seconds: one case only.
    const Case cases[] = {
        {"5870 pt square at 150 dpi (150 million pixels asked)", 5870, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray box =
            "/MediaBox [0 0 " + QByteArray::number(c.points) + " " + QByteArray::number(c.points) + "]";
        // A black square in the middle shows that the page itself was drawn, scaled down.
        const QByteArray middle = QByteArray::number(c.points / 2 - 50);
        const PdfDocument document(
            write("huge.pdf", handWrittenPdf(box, "0 0 0 rg " + middle + " " + middle + " 100 100 re f")));
        ASSERT_TRUE(document.isOpen());
        QStringList messages;
        const QImage image = [&] {
            LogCapture log(messages);
            return render(document, 0, c.dpi);
        }();
        ASSERT_FALSE(image.isNull());
        const qint64 pixels = qint64(image.width()) * image.height();
        EXPECT_LE(pixels, kMaxImagePixels);
        EXPECT_GT(pixels, kMaxImagePixels * 99 / 100) << "the resolution was lowered further than needed";
        EXPECT_EQ(image.width(), image.height());
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(Qt::black));
        EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(Qt::white));
        EXPECT_FALSE(messages.filter(QStringLiteral("[PdfHelper] page 0 too large at %1 dpi").arg(c.dpi)).isEmpty())
            << messages.join('\n').toStdString();
    }
}

TEST_F(PdfDocumentTest, NothingIsRenderedWithoutADocument)
{
    PdfDocument document;
    document.close();
    document.close();  // twice is harmless
    EXPECT_FALSE(document.isOpen());
    EXPECT_EQ(document.pageCount(), 0);
    EXPECT_TRUE(document.renderPage(0, 150).isNull());
}

TEST_F(PdfDocumentTest, NonAsciiPathsOpenInPlace)
{
    const QString tempCopies = QDir::tempPath() + "/Pellmor";
    const QStringList before = QDir(tempCopies).entryList(QDir::Files);
    const QString path = writeWithQt(QString::fromUtf8("发票 扫描件 é.pdf"), QPageSize(QPageSize::Letter), 2);
    const PdfDocument document(path);
    EXPECT_EQ(document.pageCount(), 2);
    EXPECT_EQ(render(document, 1, 150).size(), QSize(1275, 1650));
    EXPECT_EQ(QDir(tempCopies).entryList(QDir::Files), before) << "no temporary copy";
}

TEST_F(PdfDocumentTest, DocumentsAreOpenSideBySideAndMoveWhole)
{
    PdfDocument one(writeWithQt("one.pdf", QPageSize(QPageSize::A4), 1));
    const PdfDocument four(writeWithQt("four.pdf", QPageSize(QPageSize::Letter), 4));
    EXPECT_EQ(one.pageCount(), 1);
    EXPECT_EQ(four.pageCount(), 4);
    EXPECT_EQ(render(one, 0, 72).size(), QSize(595, 842));
    EXPECT_EQ(render(four, 3, 72).size(), QSize(612, 792));

    PdfDocument moved(std::move(one));
    EXPECT_FALSE(one.isOpen());
    EXPECT_EQ(moved.pageCount(), 1);
    one = std::move(moved);
    EXPECT_FALSE(moved.isOpen());
    EXPECT_EQ(render(one, 0, 72).size(), QSize(595, 842));
    // Reopening an object closes what it held and leaves the others alone.
    ASSERT_TRUE(one.open(writeWithQt("two.pdf", QPageSize(QPageSize::A5), 2)));
    EXPECT_EQ(one.pageCount(), 2);
    EXPECT_EQ(four.pageCount(), 4);
}

// Documents of their own on threads of their own draw the same pictures as one after another:
// nothing of one document's rendering leaks into another's.
TEST_F(PdfDocumentTest, DocumentsRenderOnSeveralThreadsAtOnce)
{
    const QColor colours[] = {QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 60, 210), QColor(120, 40, 160)};
    QStringList paths;
    for (int k = 0; k < 4; ++k) {
        paths << writeWithQt(
            QStringLiteral("doc%1.pdf").arg(k), QPageSize(QPageSize::A5), 3, [&](QPainter &p, int page) {
                p.fillRect(QRectF(20 + 30 * page, 20, 200, 120), colours[k]);
                QFont font;
                font.setPixelSize(30);
                p.setFont(font);
                p.drawText(QPointF(20, 300), QStringLiteral("Document %1 page %2").arg(k).arg(page + 1));
            });
    }
    std::vector<std::vector<QImage>> alone(4);
    for (int k = 0; k < 4; ++k) {
        const PdfDocument document(paths[k]);
        for (int page = 0; page < 3; ++page)
            alone[k].push_back(render(document, page, 120));
    }
    std::vector<std::future<std::vector<QImage>>> together;
    for (int k = 0; k < 4; ++k) {
        together.push_back(std::async(std::launch::async, [path = paths[k]] {
            std::vector<QImage> images;
            const PdfDocument document(path);
            for (int round = 0; round < 3; ++round)
                for (int page = 0; page < 3; ++page)
                    images.push_back(document.renderPage(page, 120));
            return images;
        }));
    }
    for (int k = 0; k < 4; ++k) {
        const std::vector<QImage> images = together[k].get();
        ASSERT_EQ(images.size(), 9u);
        for (size_t i = 0; i < images.size(); ++i)
            EXPECT_EQ(images[i], alone[k][i % 3]) << "document " << k << ", render " << i;
    }
}

// A render whose caller stops asking for it ends early with no picture; the document stays
// usable. (The page is one long list of drawing operations, which the library checks
// between operations.)
TEST_F(PdfDocumentTest, AStoppedRenderGivesNoPictureAndLeavesTheDocumentOpen)
{
    const PdfDocument document(
        write("slow.pdf",
              handWrittenPdf("/MediaBox [0 0 612 792]", QByteArray("0 0 0 rg 100 100 2 2 re f\n").repeated(200000))));
    ASSERT_TRUE(document.isOpen());
    int askedInAll = 0;
    const QImage page = document.renderPage(0, 72, [&] { return ++askedInAll < 0; });
    ASSERT_FALSE(page.isNull());
    int asked = 0;
    EXPECT_TRUE(document.renderPage(0, 72, [&] { return ++asked >= 3; }).isNull());
    // Asked once more at most (between the page and its annotations) after the stop.
    EXPECT_LE(asked, 4) << "the render went on after it was told to stop";
    EXPECT_GT(askedInAll, 100) << "a whole render asks often";
    EXPECT_EQ(QColor(page.pixel(101, 792 - 101)), QColor(Qt::black));
}

// A file that begins as a PDF and is gigabytes of nothing after takes the library minutes to
// look through. A stop asked while it does ends the opening at once: nothing stays open, and
// the file is read no further.
TEST_F(PdfDocumentTest, AStopEndsAnOpeningAtOnce)
{
    const QString unfinished = dir.filePath(QStringLiteral("unfinished.pdf"));
    ASSERT_TRUE(writeUnfinishedPdf(unfinished, qint64(2) << 30));
    int asked = 0;
    PdfDocument document;
    EXPECT_FALSE(document.open(unfinished, [&] { return ++asked > 5; }));
    EXPECT_FALSE(document.isOpen());
    EXPECT_EQ(document.pageCount(), 0);
    // The library tries a few dozen more reads as it gives up, each failing at once; reading
    // the whole file would take a hundred thousand.
    EXPECT_LE(asked, 1000) << "the file was read on after the stop";

    // A stop that never comes changes nothing for a document that opens.
    const QString good = write("good.pdf", handWrittenPdf("/MediaBox [0 0 144 72]", "0 0 0 rg 10 10 20 20 re f\n"));
    asked = 0;
    ASSERT_TRUE(document.open(good, [&] { return ++asked < 0; }));
    EXPECT_GT(asked, 0);
    EXPECT_FALSE(document.renderPage(0, 72).isNull());
}

TEST_F(PdfDocumentTest, DiagnosticsGoThroughTheQtLog)
{
    const QString broken = write("broken.pdf", "%PDF-1.4\nnot really a PDF at all\n");
    QStringList messages;
    bool loaded = true;
    {
        LogCapture log(messages);
        loaded = PdfDocument(broken).isOpen();
    }

    EXPECT_FALSE(loaded);
    EXPECT_TRUE(messages.contains(QString("[PdfHelper] ERROR: FPDF_LoadDocument failed: \"%1\"").arg(broken)))
        << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains("[PdfHelper] PDF error code: 3")) << messages.join('\n').toStdString();
    // The PDF library's own complaints about the file arrive as log messages too.
    EXPECT_FALSE(messages.filter("[poppler]").isEmpty()) << messages.join('\n').toStdString();

    // Every step of a document's life says so, in this order.
    const QString good = write("good.pdf", handWrittenPdf("/MediaBox [0 0 144 72]", "0 0 0 rg 10 10 20 20 re f\n"));
    messages.clear();
    {
        LogCapture log(messages);
        PdfDocument document(good);
        ASSERT_TRUE(document.isOpen());
        EXPECT_FALSE(document.renderPage(0, 72).isNull());
    }
    const QStringList steps = {"[PdfHelper] load start:",
                               "[PdfHelper] close() called",
                               "[PdfHelper] no document to close",
                               "[PdfHelper] close() completed successfully",
                               "[PdfHelper] previous document closed",
                               "[PdfHelper] file exists, size:",
                               "[PdfHelper] loading document with path:",
                               "[PdfHelper] document loaded successfully",
                               "[PdfHelper] page count: 1",
                               "[PdfHelper] load SUCCESS:",
                               "[PdfHelper] renderPage start: page= 0 , dpi= 72",
                               "[PdfHelper] page rendered to bitmap",
                               "[PdfHelper] cleaning up...",
                               "[PdfHelper] cleanup done",
                               "[PdfHelper] renderPage SUCCESS: page 0",
                               "[PdfHelper] close() called",
                               "[PdfHelper] closing document...",
                               "[PdfHelper] document closed successfully",
                               "[PdfHelper] close() completed successfully"};
    int at = 0;
    for (const QString &step : steps) {
        while (at < messages.size() && !messages[at].startsWith(step))
            ++at;
        ASSERT_LT(at, messages.size()) << "missing or out of order: " << step.toStdString() << "\n"
                                       << messages.join('\n').toStdString();
        ++at;
    }
    EXPECT_TRUE(
        messages.contains(QStringLiteral("[PdfHelper] file exists, size: %1 bytes").arg(QFileInfo(good).size())))
        << messages.join('\n').toStdString();

    // A name that is no file is said so before the library is asked.
    messages.clear();
    {
        LogCapture log(messages);
        EXPECT_FALSE(PdfDocument(good + "-missing").isOpen());
    }
    EXPECT_TRUE(messages.contains(QString("[PdfHelper] ERROR: file not found: \"%1-missing\"").arg(good)))
        << messages.join('\n').toStdString();
}

}  // namespace
