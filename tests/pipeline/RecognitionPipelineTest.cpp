// The page loop against a stand-in recognizer, over PDFs that would hold it: a page that takes
// too long to draw, and a file that takes long to look through.
#include "pipeline/RecognitionPipeline.h"

#include "engine/JpegScans.h"
#include "tests/support/FormBombPdf.h"
#include "tests/support/JpegPagesPdf.h"
#include "tests/support/RepeatedScanJpeg.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Collected : PageSink {
    std::vector<RecognisedPage> pages;
    bool failedToOpen = false;
    OpenFailure failure;
    void openFailed(const OpenFailure &f) override
    {
        failedToOpen = true;
        failure = f;
    }
    void pageDone(RecognisedPage &page) override { pages.push_back(std::move(page)); }
};

// Every page reads as one block "page"; recognised counts them.
PipelineOptions countingOptions(int &recognised)
{
    PipelineOptions o;
    o.recognize = [&recognised](const EngineInput &) {
        ++recognised;
        OcrBlock block;
        block.text = "page";
        return std::vector<OcrBlock>{block};
    };
    return o;
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// Forms nested eight deep, each drawn eight times, are minutes of drawing: the page fails
// with the reason once its time is up, and the document goes on with its next page, even
// where a page that failed would end the run (as the window's PDF flow asks for a page the
// engine fails on). The clock moves a second each time the drawing asks it, so the pages
// get their time by the work they ask for, however busy the machine is: a plain page asks a
// few times, the forms until their 30 seconds are up; each page starts on a time of its own.
TEST(RecognitionPipeline, APageThatTakesTooLongToDrawFailsAloneAndTheNextPageIsRead)
{
    QTemporaryDir dir;
    const QString pdf = write(dir, QStringLiteral("forms.pdf"), nestedFormsPdf(8, 8, {false, true, false}));
    int recognised = 0;
    PipelineOptions o = countingOptions(recognised);
    qint64 seconds = 0;
    o.clock = [&seconds] { return ++seconds * 1000; };
    o.stopAtFailure = true;
    Collected sink;
    EXPECT_EQ(runPipeline(PageSource::pdfFile(pdf), o, sink), PipelineEnd::Done);
    ASSERT_EQ(sink.pages.size(), 3u);
    EXPECT_EQ(sink.pages[0].status, RecognisedPage::Recognised);
    EXPECT_EQ(sink.pages[1].status, RecognisedPage::Failed);
    EXPECT_EQ(sink.pages[1].error, "drawing the page took longer than 30 seconds");
    EXPECT_EQ(sink.pages[2].status, RecognisedPage::Recognised);
    EXPECT_EQ(recognised, 2);
}

// A document whose pages run out of their drawing time (500 of them are a file of 83 KB, four
// hours of drawing) is given up after three: the pages after them fail with the reason,
// undrawn. Pages drawn in time between slow ones do not start the count again. The clock moves
// a second each time it is asked, as above.
TEST(RecognitionPipeline, ADocumentIsGivenUpAfterThreePagesRanOutOfTime)
{
    const std::string slow = "drawing the page took longer than 30 seconds";
    const std::string givenUp = "not read: 3 pages took longer than 30 seconds to draw";
    const struct {
        QList<bool> bombs;
        std::vector<std::string> errors;  // per page; empty: recognised
    } cases[] = {
        {{true, true, true, false, true}, {slow, slow, slow, givenUp, givenUp}},
        {{true, true, false, true, true, false}, {slow, slow, "", slow, givenUp, givenUp}},
        {{true, false, false, true, false, true, false}, {slow, "", "", slow, "", slow, givenUp}},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString pdf = write(dir, QStringLiteral("bombs.pdf"), nestedFormsPdf(8, 8, c.bombs));
        int recognised = 0;
        PipelineOptions o = countingOptions(recognised);
        qint64 seconds = 0;
        o.clock = [&seconds] { return ++seconds * 1000; };
        Collected sink;
        EXPECT_EQ(runPipeline(PageSource::pdfFile(pdf), o, sink), PipelineEnd::Done);
        ASSERT_EQ(sink.pages.size(), c.errors.size());
        int expectRecognised = 0;
        for (size_t i = 0; i < c.errors.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(sink.pages[i].error, c.errors[i]);
            EXPECT_EQ(sink.pages[i].status, c.errors[i].empty() ? RecognisedPage::Recognised : RecognisedPage::Failed);
            expectRecognised += c.errors[i].empty() ? 1 : 0;
        }
        EXPECT_EQ(recognised, expectRecognised);
    }
}

namespace {

QImage noisePicture(int width, int height, quint32 seed)
{
    QImage noise(width, height, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8));
    return noise;
}

}  // namespace

// The library decodes a PDF's JPEG as it reads its data, and a progressive JPEG of many scans
// holds the decoder between two drawing operations, where the page's time is not looked at.
// So the reads of the file look at it too: once the page's time is up, the decoder gets no
// more data, and the page fails; three such pages give the document up. The picture's scans
// are as many as its size allows, so the document is opened. The clock moves a second each
// time it is asked; the picture's data is read a kilobyte at a time, more than 30 of them here,
// though fewer than 30 pieces of 16 KB (a decoder that read 16 KB ahead went on for seconds
// past the page's time). The picture is small, so that an undisturbed decoding is soon over
// too: then the page's time is asked only between drawing operations, and the page is drawn.
TEST(RecognitionPipeline, APdfPageDecodingAJpegOfManyScansRunsOutOfTime)
{
    const QByteArray slowJpeg =
        repeatedscan::withRepeatedScan(repeatedscan::progressiveJpeg(noisePicture(16, 16, 3)), 990);
    ASSERT_GT(slowJpeg.size(), 40 * 1024);
    ASSERT_LT(slowJpeg.size(), 20 * 16 * 1024) << slowJpeg.size();
    ASSERT_FALSE(
        countJpegScans(reinterpret_cast<const uchar *>(slowJpeg.constData()), size_t(slowJpeg.size())).refused());
    const std::string slow = "drawing the page took longer than 30 seconds";
    const std::string givenUp = "not read: 3 pages took longer than 30 seconds to draw";
    QTemporaryDir dir;
    const QString pdf = write(dir, QStringLiteral("pictures.pdf"),
                              jpegPagesPdf(slowJpeg, 16, 16, {true, false, true, false, true, false}));
    int recognised = 0;
    PipelineOptions o = countingOptions(recognised);
    qint64 seconds = 0;
    o.clock = [&seconds] { return ++seconds * 1000; };
    Collected sink;
    EXPECT_EQ(runPipeline(PageSource::pdfFile(pdf), o, sink), PipelineEnd::Done);
    EXPECT_FALSE(sink.failedToOpen);
    const std::vector<std::string> errors = {slow, "", slow, "", slow, givenUp};
    ASSERT_EQ(sink.pages.size(), errors.size());
    for (size_t i = 0; i < errors.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.pages[i].error, errors[i]);
    }
    EXPECT_EQ(recognised, 2);
}

// The JPEGs a PDF holds are counted as a JPEG file's are, before any page is drawn: one with
// more scans than its size allows refuses the whole document with the reason, whatever a
// decoder passes over before the scans, and so does one holding what a decoder stops at; no
// page is drawn, and the clock never moves. Ordinary pictures, baseline and progressive, are
// read as before.
TEST(RecognitionPipeline, APdfHoldingAJpegOfTooManyScansIsRefusedAtOpen)
{
    const QImage noise = noisePicture(64, 48, 5);
    QByteArray baseline;
    QBuffer buffer(&baseline);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "JPEG"));
    const QByteArray progressive = repeatedscan::progressiveJpeg(noise);
    const QByteArray bigBomb =
        repeatedscan::withClaimedSize(repeatedscan::withRepeatedScan(progressive, 50), 8000, 8000);
    const std::string tooMany = "JPEG with too many scans (more than 1000 for its size)";
    const std::string tooManyForItsSize = "JPEG with too many scans (more than 40 for its size)";
    const struct {
        const char *what;
        QByteArray jpeg;
        std::string message;  // the document's error; empty when it is read
        std::string detail;
    } cases[] = {
        {"a scan 2000 times", repeatedscan::flatJpegWithRepeatedScan(256, 256, 2000), tooMany, tooMany},
        {"a scan 50 times in a picture that says 8000 x 8000", bigBomb, tooManyForItsSize, tooManyForItsSize},
        {"the same behind a comment of length 0",
         repeatedscan::withBeforeFirstScan(bigBomb, QByteArray::fromHex("FFFE0000")), tooManyForItsSize,
         tooManyForItsSize},
        {"the same behind a stray byte", repeatedscan::withBeforeFirstScan(bigBomb, QByteArray::fromHex("42")),
         tooManyForItsSize, tooManyForItsSize},
        {"the same behind bytes before its start", QByteArray("\r\n  ", 4) + bigBomb, tooManyForItsSize,
         tooManyForItsSize},
        {"an unknown marker before the scans",
         repeatedscan::withBeforeFirstScan(progressive, QByteArray::fromHex("FFDF00040000")), "cannot load PDF",
         "the JPEG data holds a segment a decoder stops at"},
        {"a baseline picture", baseline, "", ""},
        {"a progressive picture", progressive, "", ""},
        {"a progressive picture of 20 scans", repeatedscan::withRepeatedScan(progressive, 20), "", ""},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.jpeg.isEmpty());
        const QString pdf = write(dir, QStringLiteral("pictures.pdf"),
                                  jpegPagesPdf(c.jpeg, noise.width(), noise.height(), {false, true}));
        int recognised = 0;
        PipelineOptions o = countingOptions(recognised);
        int asked = 0;
        o.clock = [&asked] { return qint64(++asked); };
        Collected sink;
        const PipelineEnd end = runPipeline(PageSource::pdfFile(pdf), o, sink);
        if (c.message.empty()) {
            EXPECT_EQ(end, PipelineEnd::Done);
            EXPECT_FALSE(sink.failedToOpen);
            ASSERT_EQ(sink.pages.size(), 2u);
            EXPECT_EQ(sink.pages[1].status, RecognisedPage::Recognised);
            EXPECT_EQ(recognised, 2);
            continue;
        }
        EXPECT_EQ(end, PipelineEnd::OpenFailed);
        EXPECT_TRUE(sink.failedToOpen);
        EXPECT_EQ(sink.failure.message(), c.message);
        EXPECT_EQ(sink.failure.detail, c.detail);
        EXPECT_TRUE(sink.pages.empty());
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(recognised, 0);
        // The opening the front ends make before they take the engine says the same.
        const PdfOpening opening = openPdf(PageSource::pdfFile(pdf));
        EXPECT_FALSE(opening.ok);
        EXPECT_EQ(opening.failure.message(), c.message);
    }
}

// The file is looked through a piece of 64 KB at a time: a picture is found wherever a piece
// ends, within the stream's keyword, its line end or the picture's start marker. The file is
// moved on by a comment after its header (the library finds its objects again; the count
// comes before it).
TEST(RecognitionPipeline, APdfsJpegIsCountedWhereverThePiecesOfTheFileEnd)
{
    const QByteArray pdf = jpegPagesPdf(repeatedscan::flatJpegWithRepeatedScan(256, 256, 2000), 256, 256, {true});
    const int keyword = pdf.indexOf("stream\n\xFF\xD8");
    ASSERT_GT(keyword, 0);
    const int header = pdf.indexOf('\n') + 1;
    QTemporaryDir dir;
    for (int cut = 0; cut <= 10; ++cut) {
        SCOPED_TRACE(cut);
        // The piece ends cut bytes into the keyword.
        const int padding = 64 * 1024 - keyword - cut - 2;
        const QByteArray moved = pdf.left(header) + "%" + QByteArray(padding, 'x') + "\n" + pdf.mid(header);
        ASSERT_EQ(moved.indexOf("stream\n\xFF\xD8"), 64 * 1024 - cut);
        const QString path = write(dir, QStringLiteral("moved.pdf"), moved);
        int recognised = 0;
        Collected sink;
        EXPECT_EQ(runPipeline(PageSource::pdfFile(path), countingOptions(recognised), sink), PipelineEnd::OpenFailed);
        EXPECT_EQ(sink.failure.message(), "JPEG with too many scans (more than 1000 for its size)");
    }
}

// A picture is decoded within the run's budget: a stop while it is decoded ends the run as
// stopped, with nothing said about the picture; one whose decoding runs out of its time fails
// to open with the reason. The stop is asked, and the clock read, as the decoder reads.
TEST(RecognitionPipeline, APictureBeingDecodedEndsWithTheRunOrItsTime)
{
    QImage noise(800, 600, QImage::Format_RGB32);
    quint32 state = 11;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xFF000000u | ((state = state * 1664525u + 1013904223u) >> 8));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && noise.save(&buffer, "PNG"));
    QTemporaryDir dir;
    const QString file = write(dir, QStringLiteral("noise.png"), png);

    for (const PageSource &source : {PageSource::pictureBytes(png), PageSource::pictureFile(file)}) {
        int recognised = 0;
        int asked = 0;
        PipelineOptions stopping = countingOptions(recognised);
        stopping.stop = [&asked] { return ++asked > 3; };
        Collected stopped;
        EXPECT_EQ(runPipeline(source, stopping, stopped), PipelineEnd::Stopped);
        EXPECT_FALSE(stopped.failedToOpen);
        EXPECT_TRUE(stopped.pages.empty());

        PipelineOptions timed = countingOptions(recognised);
        qint64 seconds = 0;
        timed.clock = [&seconds] { return ++seconds * 1000; };
        timed.pictureDecodeSeconds = 3;
        Collected late;
        EXPECT_EQ(runPipeline(source, timed, late), PipelineEnd::OpenFailed);
        EXPECT_EQ(late.failure.kind, OpenFailure::OverBudget);
        EXPECT_EQ(late.failure.message(), "decoding the picture took longer than 3 seconds");
        EXPECT_EQ(recognised, 0);
    }
}

// A file that begins as a PDF and is gigabytes of nothing after (a half-downloaded PDF whose
// space was taken in advance) is read to its end before the library gives up on it: minutes.
// A stop ends that at once, and the run ends as stopped, not as a file that cannot be read.
TEST(RecognitionPipeline, AStopEndsTheOpeningOfAFileThatTakesLongToLookThrough)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("unfinished.pdf"));
    ASSERT_TRUE(writeUnfinishedPdf(pdf, qint64(2) << 30));
    int recognised = 0;
    int asked = 0;
    PipelineOptions o = countingOptions(recognised);
    o.stop = [&asked] { return ++asked > 20; };
    Collected sink;
    EXPECT_EQ(runPipeline(PageSource::pdfFile(pdf), o, sink), PipelineEnd::Stopped);
    EXPECT_FALSE(sink.failedToOpen);
    EXPECT_TRUE(sink.pages.empty());
}

}  // namespace

// What a one-page run tells when it gives no page, for each way it can end: a source that
// cannot be opened by its document text or by what went wrong with it, a page the engine
// failed on by the engine's words, and a recognised page not at all.
TEST(RecognitionPipeline, AOnePageRunTellsWhyItGaveNoPage)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    PipelineOptions reads;
    reads.recognize = [](const EngineInput &) { return std::vector<OcrBlock>(); };
    PipelineOptions fails;
    fails.recognize = [](const EngineInput &) -> std::vector<OcrBlock> { throw std::runtime_error("engine fault"); };
    struct Case {
        PageSource source;
        const PipelineOptions *options;
        OnePageSink::Wording wording;
        bool detail;           // the text is the open failure's detail, which names the fault
        std::string expected;  // otherwise
    };
    const std::vector<Case> cases = {
        {PageSource::pictureFile(missing), &reads, OnePageSink::Wording::Message, false, "cannot load image"},
        {PageSource::pictureFile(missing), &reads, OnePageSink::Wording::Detail, true, ""},
        {PageSource::pictureBytes("not a picture"), &reads, OnePageSink::Wording::Message, false, "cannot load image"},
        {PageSource::decoded(picture), &fails, OnePageSink::Wording::Message, false, "engine fault"},
        {PageSource::decoded(picture), &fails, OnePageSink::Wording::Detail, false, "engine fault"},
        {PageSource::decoded(picture), &reads, OnePageSink::Wording::Message, false, ""},
    };
    for (const Case &c : cases) {
        OnePageSink sink;
        runPipeline(c.source, *c.options, sink);
        if (c.detail) {
            EXPECT_FALSE(sink.opened);
            EXPECT_FALSE(sink.failure.detail.empty());
            EXPECT_EQ(sink.failureText(c.wording), sink.failure.detail);
        } else {
            EXPECT_EQ(sink.failureText(c.wording), c.expected);
        }
    }
}

// A document opened to be counted is the one its run reads: pages chosen from its count are
// pages of it, even when the file is replaced by a shorter one meanwhile (a download that
// finishes while the user picks pages).
TEST(RecognitionPipeline, ARunReadsTheDocumentThatWasOpenedToCountIt)
{
    QTemporaryDir dir;
    const QString pdf = write(dir, QStringLiteral("doc.pdf"), nestedFormsPdf(1, 1, {false, false, false}));
    PdfOpening opening = openPdf(PageSource::pdfFile(pdf));
    ASSERT_TRUE(opening.ok);
    EXPECT_EQ(opening.pageCount, 3);
    const QString shorter = write(dir, QStringLiteral("shorter.pdf"), nestedFormsPdf(1, 1, {false}));
    ASSERT_TRUE(QFile::remove(pdf));
    ASSERT_TRUE(QFile::rename(shorter, pdf));

    int recognised = 0;
    Collected sink;
    EXPECT_EQ(runPipeline(opening, PageSource::pdfFile(pdf, {2, 0}), countingOptions(recognised), sink),
              PipelineEnd::Done);
    ASSERT_EQ(sink.pages.size(), 2u);
    EXPECT_EQ(sink.pages[0].index, 2);
    EXPECT_EQ(sink.pages[0].status, RecognisedPage::Recognised);
    EXPECT_EQ(sink.pages[1].index, 0);
    EXPECT_EQ(sink.pages[1].status, RecognisedPage::Recognised);
    EXPECT_EQ(recognised, 2);

    // What cannot be opened says why, and its run tells the sink so.
    PdfOpening missing = openPdf(PageSource::pdfFile(dir.filePath(QStringLiteral("none.pdf"))));
    EXPECT_FALSE(missing.ok);
    Collected nothing;
    EXPECT_EQ(runPipeline(missing, PageSource::pdfFile(dir.filePath(QStringLiteral("none.pdf"))),
                          countingOptions(recognised), nothing),
              PipelineEnd::OpenFailed);
    EXPECT_TRUE(nothing.failedToOpen);
}
