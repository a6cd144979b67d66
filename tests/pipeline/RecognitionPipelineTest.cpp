// The page loop against a stand-in recognizer, over PDFs that would hold it: a page that takes
// too long to draw, and a file that takes long to look through.
#include "pipeline/RecognitionPipeline.h"

#include "tests/support/FormBombPdf.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Collected : PageSink {
    std::vector<RecognisedPage> pages;
    bool failedToOpen = false;
    void openFailed(const OpenFailure &) override { failedToOpen = true; }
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
    o.drawingClock = [&seconds] { return ++seconds * 1000; };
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

} // namespace
