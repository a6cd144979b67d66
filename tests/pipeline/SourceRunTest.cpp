// A run over a list of sources against a stand-in recognizer: what each front end's sinks are
// told, source by source, when a source fails, is passed by, or a stop comes.
#include "pipeline/SourceRun.h"

#include "tests/support/FormBombPdf.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every picture reads as one block "text".
PipelineOptions oneBlock()
{
    PipelineOptions o;
    o.recognize = [](const EngineInput &) {
        OcrBlock block;
        block.text = "text";
        return std::vector<OcrBlock>{block};
    };
    return o;
}

QString writePicture(const QTemporaryDir &dir, const QString &name)
{
    QImage picture(60, 30, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(picture.save(path, "PNG"));
    return path;
}

// Three plain pages.
QString writeThreePagePdf(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(nestedFormsPdf(1, 1, {false, false, false}));
    return path;
}

// What the sinks heard, one line per event: "begin 0", "page 0 -1", "ended 0 done",
// "failed 1 <what>", "open failed 2".
struct Journal : SourceSinks {
    struct Sink : PageSink {
        Journal *journal = nullptr;
        int index = 0;
        void openFailed(const OpenFailure &) override
        {
            journal->lines.push_back("open failed " + std::to_string(index));
        }
        void pageDone(RecognisedPage &page) override
        {
            if (journal->throwOn == index)
                throw std::runtime_error("sink fault");
            journal->lines.push_back("page " + std::to_string(index) + " " + std::to_string(page.index) + " " +
                                     (page.status == RecognisedPage::Recognised ? page.blocks.at(0).text : "failed"));
        }
    };

    PageSink *begin(int index, RunSource &) override
    {
        lines.push_back("begin " + std::to_string(index));
        if (index == passBy)
            return nullptr;
        sink.journal = this;
        sink.index = index;
        return &sink;
    }
    void ended(int index, PipelineEnd end) override
    {
        const char *names[] = {"done", "open failed", "refused", "stopped"};
        lines.push_back("ended " + std::to_string(index) + " " + names[int(end)]);
    }
    void failed(int index, const std::string &what) override
    {
        lines.push_back("failed " + std::to_string(index) + " " + what);
        if (rethrow)
            throw;
    }

    std::vector<std::string> lines;
    Sink sink;
    int passBy = -1;
    int throwOn = -1;
    bool rethrow = false;
};

}  // namespace

// A source that cannot be opened, one whose sink throws and one the front end passes by each
// stay with that source: the sources after them are read all the same, in order, with or
// without the next picture read ahead.
TEST(SourceRun, ASourceThatFailsOrIsPassedByLeavesTheOthersToBeRead)
{
    QTemporaryDir dir;
    const QString a = writePicture(dir, QStringLiteral("a.png"));
    const QString b = writePicture(dir, QStringLiteral("b.png"));
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    for (const bool readAhead : {false, true}) {
        Journal journal;
        journal.throwOn = 1;
        journal.passBy = 3;
        SourceRunOptions runOptions;
        runOptions.readAhead = readAhead;
        const int begun = runSources({{PageSource::pictureFile(a), {}},
                                      {PageSource::pictureFile(b), {}},
                                      {PageSource::pictureFile(missing), {}},
                                      {PageSource::pictureFile(b), {}},
                                      {PageSource::pictureBytes("not a picture"), {}},
                                      {PageSource::pictureFile(a), {}}},
                                     oneBlock(), journal, runOptions);
        EXPECT_EQ(begun, 6);
        const std::vector<std::string> expected = {
            "begin 0",       "page 0 -1 text",      "ended 0 done",
            "begin 1",       "failed 1 sink fault", "begin 2",
            "open failed 2", "ended 2 open failed", "begin 3",
            "begin 4",       "open failed 4",       "ended 4 open failed",
            "begin 5",       "page 5 -1 text",      "ended 5 done",
        };
        EXPECT_EQ(journal.lines, expected) << "read ahead: " << readAhead;
    }
}

// A stop asked for between sources ends the run before the next one begins; one that comes
// within a source's run ends it there, told as stopped, and nothing after it begins.
TEST(SourceRun, AStopEndsTheRunBetweenSourcesAndWithinOne)
{
    QTemporaryDir dir;
    const QString a = writePicture(dir, QStringLiteral("a.png"));
    const QString pdf = writeThreePagePdf(dir);
    struct Case {
        int stopAfterPages;  // pages recognised before the stop comes
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // After the picture: the PDF never begins.
        {1, {"begin 0", "page 0 -1 text", "ended 0 done"}},
        // After the PDF's first page: its run ends as stopped, the picture after it never begins.
        {2, {"begin 0", "page 0 -1 text", "ended 0 done", "begin 1", "page 1 0 text", "ended 1 stopped"}},
    };
    for (const Case &c : cases) {
        int pages = 0;
        PipelineOptions o = oneBlock();
        const PageRecognizer read = o.recognize;
        o.recognize = [&pages, read](const EngineInput &input) {
            ++pages;
            return read(input);
        };
        o.stop = [&pages, &c] { return pages >= c.stopAfterPages; };
        Journal journal;
        runSources({{PageSource::pictureFile(a), {}}, {PageSource::pdfFile(pdf), {}}, {PageSource::pictureFile(a), {}}},
                   o, journal);
        EXPECT_EQ(journal.lines, c.expected) << "stop after " << c.stopAfterPages << " pages";
    }
}

// A front end whose failures are not a source's own ends the whole run with the failure; a
// PDF opened ahead of the run is the one read.
TEST(SourceRun, AFailureRethrownEndsTheRunAndAnOpenedPdfIsReadFromItsOpening)
{
    QTemporaryDir dir;
    const QString a = writePicture(dir, QStringLiteral("a.png"));
    const QString pdf = writeThreePagePdf(dir);
    auto opened = std::make_shared<PdfOpening>(openPdf(PageSource::pdfFile(pdf)));
    ASSERT_TRUE(opened->ok);
    // The file is gone: only the opening can give its pages.
    ASSERT_TRUE(QFile::remove(pdf));

    Journal journal;
    journal.throwOn = 1;
    journal.rethrow = true;
    EXPECT_THROW(runSources({{PageSource::pdfFile(pdf, {2, 0}), opened},
                             {PageSource::pictureFile(a), {}},
                             {PageSource::pictureFile(a), {}}},
                            oneBlock(), journal),
                 std::runtime_error);
    const std::vector<std::string> expected = {
        "begin 0", "page 0 2 text", "page 0 0 text", "ended 0 done", "begin 1", "failed 1 sink fault",
    };
    EXPECT_EQ(journal.lines, expected);
}

// Stepped one source at a time, the run tells the same as in one go, and between two steps
// the front end sees which source comes next and whether any is left; a stop asked for
// between steps ends the run without beginning the next source.
TEST(SourceRun, SteppedOneSourceAtATimeTheRunTellsTheSameAndAStopBetweenStepsEndsIt)
{
    QTemporaryDir dir;
    const QString a = writePicture(dir, QStringLiteral("a.png"));
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    struct Case {
        int stopBeforeStep;                           // -1: no stop
        std::vector<std::vector<std::string>> steps;  // what each step added
        int begun;
    };
    const std::vector<Case> cases = {
        {-1,
         {{"begin 0", "page 0 -1 text", "ended 0 done"},
          {"begin 1", "open failed 1", "ended 1 open failed"},
          {"begin 2", "page 2 -1 text", "ended 2 done"}},
         3},
        {1, {{"begin 0", "page 0 -1 text", "ended 0 done"}}, 1},
    };
    for (const Case &c : cases) {
        bool stop = false;
        PipelineOptions o = oneBlock();
        o.stop = [&stop] { return stop; };
        Journal journal;
        SourceRun run({{PageSource::pictureFile(a), {}},
                       {PageSource::pictureFile(missing), {}},
                       {PageSource::pictureFile(a), {}}},
                      o, journal);
        std::vector<std::vector<std::string>> steps;
        for (int i = 0; !run.finished(); ++i) {
            EXPECT_EQ(run.nextIndex(), i);
            stop = i == c.stopBeforeStep;
            const size_t before = journal.lines.size();
            const bool more = run.step();
            EXPECT_EQ(more, !run.finished());
            if (journal.lines.size() > before)
                steps.emplace_back(journal.lines.begin() + long(before), journal.lines.end());
        }
        EXPECT_FALSE(run.step()) << "a finished run steps no more";
        EXPECT_EQ(steps, c.steps) << "stop before step " << c.stopBeforeStep;
        EXPECT_EQ(run.begun(), c.begun);
    }
}
