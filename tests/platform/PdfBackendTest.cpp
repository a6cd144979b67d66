// The sixteen PDF entry points over Poppler, called the way a caller of the PDF library
// would: error codes, bitmap layout, drawing over existing content, annotations, rotation.
#include "platform/PdfBackend.h"

#include "tests/support/PdfObjects.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each member resolves one entry point by name through PdfBackend::symbol when the fixture is
// built, and casts it to the matching function pointer type.
struct Api {
    PdfBackend::InitLibraryFn init = fn<PdfBackend::InitLibraryFn>("FPDF_InitLibrary");
    PdfBackend::LoadDocumentFn loadDocument = fn<PdfBackend::LoadDocumentFn>("FPDF_LoadDocument");
    PdfBackend::LoadCustomDocumentFn loadCustomDocument =
        fn<PdfBackend::LoadCustomDocumentFn>("FPDF_LoadCustomDocument");
    PdfBackend::CloseDocumentFn closeDocument = fn<PdfBackend::CloseDocumentFn>("FPDF_CloseDocument");
    PdfBackend::GetPageCountFn pageCount = fn<PdfBackend::GetPageCountFn>("FPDF_GetPageCount");
    PdfBackend::LoadPageFn loadPage = fn<PdfBackend::LoadPageFn>("FPDF_LoadPage");
    PdfBackend::ClosePageFn closePage = fn<PdfBackend::ClosePageFn>("FPDF_ClosePage");
    PdfBackend::GetPageSizeFn width = fn<PdfBackend::GetPageSizeFn>("FPDF_GetPageWidth");
    PdfBackend::GetPageSizeFn height = fn<PdfBackend::GetPageSizeFn>("FPDF_GetPageHeight");
    PdfBackend::BitmapCreateFn createBitmap = fn<PdfBackend::BitmapCreateFn>("FPDFBitmap_Create");
    PdfBackend::BitmapDestroyFn destroyBitmap = fn<PdfBackend::BitmapDestroyFn>("FPDFBitmap_Destroy");
    PdfBackend::BitmapGetBufferFn buffer = fn<PdfBackend::BitmapGetBufferFn>("FPDFBitmap_GetBuffer");
    PdfBackend::BitmapGetStrideFn stride = fn<PdfBackend::BitmapGetStrideFn>("FPDFBitmap_GetStride");
    PdfBackend::BitmapFillRectFn fillRect = fn<PdfBackend::BitmapFillRectFn>("FPDFBitmap_FillRect");
    PdfBackend::RenderPageBitmapFn render = fn<PdfBackend::RenderPageBitmapFn>("FPDF_RenderPageBitmap");
    PdfBackend::RenderPageBitmapStartFn renderStart =
        fn<PdfBackend::RenderPageBitmapStartFn>("FPDF_RenderPageBitmap_Start");
    PdfBackend::RenderPageCloseFn renderClose = fn<PdfBackend::RenderPageCloseFn>("FPDF_RenderPage_Close");
    PdfBackend::GetLastErrorFn lastError = fn<PdfBackend::GetLastErrorFn>("FPDF_GetLastError");

    template <typename F>
    static F fn(const char *name)
    {
        // Nothing checks that F matches the entry point's real signature; the typedef chosen at
        // each member must agree with the name.
        return reinterpret_cast<F>(PdfBackend::symbol(name));
    }
};

// Bytes of pixel (x, y): blue, green, red, fourth.
struct Pixel {
    // Only the three colour bytes are kept; the fourth is not read.
    int b, g, r;
};

class PdfBackendTest : public ::testing::Test {
protected:
    // The library is initialised before each test; each test also gets its own temporary folder
    // through the fixture.
    void SetUp() override { api.init(); }

    // A PDF whose objects are numbered from 1 in the given order; object 1 is the catalog.
    QString writePdf(const QString &name, const QList<QByteArray> &objects)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // A failed open is only recorded, so the path is still returned and the later load reports
        // the failure.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdfOfObjects(objects));
        return path;
    }

    static QByteArray stream(const QByteArray &dictionary, const QByteArray &content)
    {
        // /Length counts only the content bytes, not the newlines that frame them between stream
        // and endstream.
        return "<< " + dictionary + " /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
               "\nendstream";
    }

    // 100 x 200 pt portrait page: red square in its bottom-left 50 x 50 pt, nothing else,
    // plus a blue square annotation over its top half when withAnnotation.
    QString writeTestPage(const QString &name, bool withAnnotation = false)
    {
        // Objects 1 to 4 are the catalog, the page tree, the page and its content. The red fill at
        // the PDF origin is bottom-left, so in a 100 x 200 bitmap it covers columns 0–49 and rows
        // 150–199.
        QList<QByteArray> objects = {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 200] /Contents 4 0 R /Resources << >>") +
                (withAnnotation ? " /Annots [5 0 R]" : "") + " >>",
            stream("", "1 0 0 rg 0 0 50 50 re f"),
        };
        if (withAnnotation) {
            // Object 5 is the annotation over [0 100 100 200], which maps to bitmap rows 0–99.
            // Object 6, added next, is its blue appearance stream.
            objects << "<< /Type /Annot /Subtype /Square /Rect [0 100 100 200] /F 4 /C [0 0 1] /IC [0 0 1] "
                       "/AP << /N 6 0 R >> >>";
            objects << stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f");
        }
        return writePdf(name, objects);
    }

    Pixel pixel(PdfBitmapHandle *bitmap, int x, int y)
    {
        // A row starts at buffer + y × stride, and each pixel takes four bytes, in blue, green,
        // red order.
        const auto *row = static_cast<const unsigned char *>(api.buffer(bitmap)) + y * api.stride(bitmap);
        return {row[4 * x], row[4 * x + 1], row[4 * x + 2]};
    }

    Api api;
    QTemporaryDir dir;
};

TEST_F(PdfBackendTest, AllEntryPointsAreThere)
{
    const char *names[] = {"FPDF_InitLibrary",
                           "FPDF_DestroyLibrary",
                           "FPDF_LoadDocument",
                           "FPDF_LoadCustomDocument",
                           "FPDF_CloseDocument",
                           "FPDF_GetPageCount",
                           "FPDF_LoadPage",
                           "FPDF_ClosePage",
                           "FPDF_GetPageWidth",
                           "FPDF_GetPageHeight",
                           "FPDFBitmap_Create",
                           "FPDFBitmap_Destroy",
                           "FPDFBitmap_GetBuffer",
                           "FPDFBitmap_GetStride",
                           "FPDFBitmap_FillRect",
                           "FPDF_RenderPageBitmap",
                           "FPDF_RenderPageBitmap_Start",
                           "FPDF_RenderPage_Close",
                           "FPDF_GetLastError"};
    for (const char *name : names)
        EXPECT_NE(PdfBackend::symbol(name), nullptr) << name;
    // A name the backend does not provide gives null, and so does a null name.
    EXPECT_EQ(PdfBackend::symbol("FPDF_LoadMemDocument"), nullptr);
    EXPECT_EQ(PdfBackend::symbol(nullptr), nullptr);
}

TEST_F(PdfBackendTest, LoadFailuresCarryTheirErrorCodes)
{
    QFile text(dir.filePath("notes.pdf"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text\n");
    // The file is closed so that its bytes are on disk before the library opens it.
    text.close();
    const QByteArray encrypted = KARVO_SOURCE_DIR "/tests/documents/fixtures/encrypted.pdf";
    struct Case {
        const char *what;
        QByteArray path;
        const char *password;
        unsigned long error;
    };
    const Case cases[] = {
        {"missing", dir.filePath("missing.pdf").toUtf8(), nullptr, PdfBackend::ErrorFile},
        {"folder", dir.path().toUtf8(), nullptr, PdfBackend::ErrorFile},
        {"not a PDF", dir.filePath("notes.pdf").toUtf8(), nullptr, PdfBackend::ErrorFormat},
        {"encrypted, no password", encrypted, nullptr, PdfBackend::ErrorPassword},
        {"encrypted, wrong password", encrypted, "guess", PdfBackend::ErrorPassword},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(api.loadDocument(c.path.constData(), c.password), nullptr) << c.what;
        // The error code is read straight after the failed call that set it.
        EXPECT_EQ(api.lastError(), c.error) << c.what;
    }
    EXPECT_EQ(api.loadDocument(nullptr, nullptr), nullptr);

    PdfDocumentHandle *document = api.loadDocument(encrypted.constData(), "karvo-user");
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(api.pageCount(document), 1);
    // The document has one page, so index 1 is out of range and reports ErrorPage.
    EXPECT_EQ(api.loadPage(document, 1), nullptr);
    EXPECT_EQ(api.lastError(), PdfBackend::ErrorPage);
    EXPECT_EQ(api.loadPage(document, -1), nullptr);
    api.closeDocument(document);
}

// The bytes of a file, handed out block by block as the library asks; from the failing-th
// block on (counting from 1) every read fails.
struct BlockSource {
    QByteArray bytes;
    int failing = 0;
    int reads = 0;
    PdfBackend::FileAccess access{};

    // m_Param points at this object, so the BlockSource must stay in place while the library uses
    // access.
    explicit BlockSource(const QByteArray &b) : bytes(b)
    {
        access.m_FileLen = static_cast<unsigned long>(bytes.size());
        access.m_GetBlock = &BlockSource::get;
        access.m_Param = this;
    }
    static int get(void *param, unsigned long position, unsigned char *buffer, unsigned long size)
    {
        auto *self = static_cast<BlockSource *>(param);
        ++self->reads;
        // A read fails once the failing count is reached, or if it would run past the end. With
        // failing = 2, the first read succeeds and every later one fails.
        if ((self->failing > 0 && self->reads >= self->failing) || position + size > self->access.m_FileLen)
            return 0;
        std::memcpy(buffer, self->bytes.constData() + position, size);
        // 1 means success and 0 failure to the library.
        return 1;
    }
};

// A document read through the caller's file access is the document read from its file; a
// read that fails, however far the loading had come, makes the load fail as a damaged file.
TEST_F(PdfBackendTest, ADocumentIsReadThroughTheCallersFileAccess)
{
    QFile file(writeTestPage("page.pdf", true));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    BlockSource source(file.readAll());
    PdfDocumentHandle *document = api.loadCustomDocument(&source.access, nullptr);
    ASSERT_NE(document, nullptr);
    // A count above zero shows that the bytes came through the callback, not from the file.
    EXPECT_GT(source.reads, 0);
    EXPECT_EQ(api.pageCount(document), 1);
    PdfPageHandle *page = api.loadPage(document, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_DOUBLE_EQ(api.width(page), 100.0);
    // At 100 x 200 pixels, one pixel is one point, so the row and column ranges noted at
    // writeTestPage apply directly.
    PdfBitmapHandle *bitmap = api.createBitmap(100, 200, 0);
    api.fillRect(bitmap, 0, 0, 100, 200, 0xFFFFFFFF);
    api.render(bitmap, page, 0, 0, 100, 200, 0, PdfBackend::RenderAnnotations);
    EXPECT_EQ(pixel(bitmap, 10, 190).r, 255);
    EXPECT_EQ(pixel(bitmap, 10, 190).g, 0);
    EXPECT_EQ(pixel(bitmap, 50, 50).b, 255) << "the annotation's appearance, read through the access too";
    api.destroyBitmap(bitmap);
    api.closePage(page);
    api.closeDocument(document);

    // Making the first, second or third read fail makes the load fail, each time reporting
    // ErrorFormat.
    for (int failing : {1, 2, 3}) {
        BlockSource broken(source.bytes);
        broken.failing = failing;
        EXPECT_EQ(api.loadCustomDocument(&broken.access, nullptr), nullptr) << failing;
        EXPECT_EQ(api.lastError(), PdfBackend::ErrorFormat) << failing;
    }
    EXPECT_EQ(api.loadCustomDocument(nullptr, nullptr), nullptr);
    EXPECT_EQ(api.lastError(), PdfBackend::ErrorFile);
}

TEST_F(PdfBackendTest, BitmapsAreBlueGreenRedWithClippedFills)
{
    // A width of zero or a negative height gives no bitmap.
    EXPECT_EQ(api.createBitmap(0, 10, 0), nullptr);
    EXPECT_EQ(api.createBitmap(10, -1, 0), nullptr);

    PdfBitmapHandle *bitmap = api.createBitmap(7, 5, 0);
    ASSERT_NE(bitmap, nullptr);
    // The stride is at least 7 × 4 bytes and may be padded beyond that.
    ASSERT_GE(api.stride(bitmap), 28);
    api.fillRect(bitmap, 0, 0, 7, 5, 0xFFFFFFFF);
    // Starting at (5, 3), the fill is clipped to columns 5–6 and rows 3–4.
    api.fillRect(bitmap, 5, 3, 100, 100, 0xFF112233);    // runs off the edge: clipped
    api.fillRect(bitmap, -50, -50, 10, 10, 0xFF000000);  // wholly outside: nothing
    const auto *bytes = static_cast<const unsigned char *>(api.buffer(bitmap));
    // The pointer lands on pixel (6, 4): row 4 at 4 × stride, plus column 6 at 6 × 4 bytes.
    const unsigned char *corner = bytes + 4 * api.stride(bitmap) + 4 * 6;
    // The colour value is stored low byte first, so 0x33, 0x22 and 0x11 fall in the blue, green
    // and red places.
    EXPECT_EQ(corner[0], 0x33);
    EXPECT_EQ(corner[1], 0x22);
    EXPECT_EQ(corner[2], 0x11);
    // Pixel (4, 3) lies just left of the clipped fill and stays white.
    EXPECT_EQ(pixel(bitmap, 4, 3).r, 0xFF);
    EXPECT_EQ(pixel(bitmap, 0, 0).g, 0xFF);
    api.destroyBitmap(bitmap);
}

TEST_F(PdfBackendTest, PagesAreDrawnOverWhatTheBitmapHolds)
{
    PdfDocumentHandle *document = api.loadDocument(writeTestPage("page.pdf").toUtf8().constData(), nullptr);
    ASSERT_NE(document, nullptr);
    PdfPageHandle *page = api.loadPage(document, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_DOUBLE_EQ(api.width(page), 100.0);
    EXPECT_DOUBLE_EQ(api.height(page), 200.0);

    PdfBitmapHandle *bitmap = api.createBitmap(300, 400, 0);
    api.fillRect(bitmap, 0, 0, 300, 400, 0xFF00FF00);  // green
    // The page scaled into 100 x 200 pixels at (50, 100).
    api.render(bitmap, page, 50, 100, 100, 200, 0, 0);
    // Page column 20 and page row 180 fall inside the red square's rows 150–199.
    const Pixel inside = pixel(bitmap, 70, 280);  // red square, page bottom-left
    // Page column 70 and page row 50 hold no content, so the green underneath must show through;
    // no page background is painted.
    const Pixel empty = pixel(bitmap, 120, 150);  // transparent part of the page
    const Pixel outside = pixel(bitmap, 10, 10);
    EXPECT_EQ(inside.r, 255);
    EXPECT_EQ(inside.g, 0);
    EXPECT_EQ(empty.g, 255) << "transparent page areas keep what lies below";
    EXPECT_EQ(empty.r, 0);
    EXPECT_EQ(outside.g, 255);
    // Column 160 lies past 50 + 100, the right edge of the target rectangle.
    EXPECT_EQ(pixel(bitmap, 160, 290).g, 255) << "nothing drawn right of the target rectangle";
    api.destroyBitmap(bitmap);
    api.closePage(page);
    api.closeDocument(document);
}

// A render with a pause object draws like the plain one while the pause says go on; a pause
// abandons it and leaves the bitmap as it was.
TEST_F(PdfBackendTest, APausedRenderIsAbandonedAndLeavesTheBitmapAlone)
{
    PdfDocumentHandle *document = api.loadDocument(writeTestPage("page.pdf").toUtf8().constData(), nullptr);
    ASSERT_NE(document, nullptr);
    PdfPageHandle *page = api.loadPage(document, 0);
    ASSERT_NE(page, nullptr);
    struct Counting : PdfBackend::Pause {
        int asked = 0;
        int pauseAt = 0;  // 0: never
    };
    const auto needToPauseNow = [](PdfBackend::Pause *self) {
        auto *pause = static_cast<Counting *>(self);
        // The count is incremented before the comparison, so pauseAt 1 pauses at the first ask and
        // pauseAt 0 never matches.
        return ++pause->asked == pause->pauseAt ? 1 : 0;
    };
    for (int pauseAt : {0, 1}) {
        SCOPED_TRACE(pauseAt);
        Counting pause;
        pause.version = 1;
        pause.NeedToPauseNow = needToPauseNow;
        pause.user = nullptr;
        pause.pauseAt = pauseAt;
        PdfBitmapHandle *bitmap = api.createBitmap(100, 200, 0);
        api.fillRect(bitmap, 0, 0, 100, 200, 0xFF00FF00);  // green
        const int status = api.renderStart(bitmap, page, 0, 0, 100, 200, 0, 0, &pause);
        // The render is closed in both cases, whether it finished or was left to be continued.
        api.renderClose(page);
        EXPECT_EQ(status, pauseAt ? PdfBackend::RenderToBeContinued : PdfBackend::RenderDone);
        // Pixel (20, 180) lies in the red square: it turns red after a full render and stays green
        // after a pause.
        EXPECT_EQ(pixel(bitmap, 20, 180).r, pauseAt ? 0 : 255) << "the red square is drawn only without a pause";
        EXPECT_EQ(pixel(bitmap, 20, 180).g, pauseAt ? 255 : 0);
        api.destroyBitmap(bitmap);
    }
    api.closePage(page);
    api.closeDocument(document);
}

TEST_F(PdfBackendTest, AnnotationsOnlyWhenAskedFor)
{
    PdfDocumentHandle *document = api.loadDocument(writeTestPage("annotated.pdf", true).toUtf8().constData(), nullptr);
    ASSERT_NE(document, nullptr);
    PdfPageHandle *page = api.loadPage(document, 0);
    ASSERT_NE(page, nullptr);
    for (int flags : {0, PdfBackend::RenderAnnotations}) {
        PdfBitmapHandle *bitmap = api.createBitmap(100, 200, 0);
        api.fillRect(bitmap, 0, 0, 100, 200, 0xFFFFFFFF);
        api.render(bitmap, page, 0, 0, 100, 200, 0, flags);
        // Pixel (50, 50) is in the top half: white without the annotation, blue with it.
        const Pixel top = pixel(bitmap, 50, 50);
        if (flags == 0) {
            EXPECT_EQ(top.b, 255);
            EXPECT_EQ(top.r, 255) << "annotation drawn although not asked for";
        } else {
            EXPECT_EQ(top.b, 255);
            EXPECT_EQ(top.r, 0) << "annotation missing";
        }
        // The page content itself is drawn in both cases.
        EXPECT_EQ(pixel(bitmap, 10, 190).r, 255);
        EXPECT_EQ(pixel(bitmap, 10, 190).g, 0);
        api.destroyBitmap(bitmap);
    }
    api.closePage(page);
    api.closeDocument(document);
}

TEST_F(PdfBackendTest, RotationTurnsThePageClockwise)
{
    PdfDocumentHandle *document = api.loadDocument(writeTestPage("turn.pdf").toUtf8().constData(), nullptr);
    ASSERT_NE(document, nullptr);
    PdfPageHandle *page = api.loadPage(document, 0);
    ASSERT_NE(page, nullptr);
    // A quarter turn brings the bottom-left corner to the top-left.
    PdfBitmapHandle *bitmap = api.createBitmap(200, 100, 0);
    api.fillRect(bitmap, 0, 0, 200, 100, 0xFFFFFFFF);
    api.render(bitmap, page, 0, 0, 200, 100, 1, 0);
    // The red square, formerly bottom-left, is now at the top-left.
    EXPECT_EQ(pixel(bitmap, 10, 10).g, 0);
    EXPECT_EQ(pixel(bitmap, 10, 10).r, 255);
    // The opposite corner, far from the square, stays white.
    EXPECT_EQ(pixel(bitmap, 190, 90).g, 255);
    api.destroyBitmap(bitmap);
    api.closePage(page);
    api.closeDocument(document);
}

}  // namespace
