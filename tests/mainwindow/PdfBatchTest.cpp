// The PDF and batch flows against an engine that names the page it is shown: page choice,
// order, markers and headings, progress texts, auto-save names, searchable PDFs read back
// with pdftotext, every refusal and error line, and the flows' guard against other users of
// the engine while they let the event loop run.
#include "DialogScript.h"
#include "QtPrint.h"
#include "PageEngine.h"
#include "TestEnv.h"

#include "documents/PdfDocument.h"
#include "ControllerProbe.h"
#include "TestWindow.h"
#include "mainwindow/flows/DocumentFlows.h"
#include "mainwindow/flows/DocumentWork.h"
#include "tests/support/JpegPagesPdf.h"
#include "tests/support/PdfObjects.h"
#include "tests/support/RepeatedScanJpeg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// One TestHome for the whole file, built on first use; each Flows test resets it and takes its
// generation number to name a work folder of its own.
TestHome &home()
{
    static TestHome h;
    return h;
}

// A PDF of 144 × 144 pt pages, page i filled with the colour of word ks[i].
void makePdf(const QString &path, const QVector<int> &ks)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(144, 144), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 units per inch one painter unit is one point, so with no margins the 144 × 144
    // rectangle below covers each page edge to edge.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < ks.size(); ++i) {
        // The writer already has its first page open, so a new page is started only before the
        // second and later ones; ks {1, 2} gives two pages, not three.
        if (i > 0)
            writer.newPage();
        // Colour k has red k * 25, which PageEngine turns back into a word: k = 2 gives red 50,
        // (50 + 12) / 25 = 2, "bravo".
        painter.fillRect(QRect(0, 0, 144, 144), pageColour(ks[i]));
    }
}

void makeImage(const QString &path, int k, bool transparent = false)
{
    QImage image(120, 80, QImage::Format_ARGB32);
    image.fill(pageColour(k));
    // Only the corner pixel is made transparent; PageEngine reads the centre pixel, so a
    // transparent image still names word k.
    if (transparent)
        image.setPixelColor(0, 0, QColor(0, 0, 0, 0));
    ASSERT_TRUE(image.save(path, "PNG"));
}

// The "-" argument makes pdftotext write to standard output; it ends each page with a form feed,
// which the tests count. A tool that is missing or fails gives an empty string.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Each page's size in points as pdfinfo reads it, "144 x 144" and so on.
QStringList pdfPageSizes(const QString &path)
{
    // Pages 1 to 1000 are asked for so that pdfinfo prints one "Page n size" line per page instead
    // of the single size of page 1.
    QProcess p;
    p.start(QStringLiteral("pdfinfo"),
            {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1000"), path});
    p.waitForFinished(120000);
    QStringList sizes;
    // Each match captures "width x height" without the "pts", e.g. "144 x 144"; no match leaves
    // the list empty.
    auto it = QRegularExpression(QStringLiteral("Page\\s+\\d+ size:\\s+([0-9.]+ x [0-9.]+) pts"))
                  .globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext())
        sizes << it.next().captured(1);
    return sizes;
}

// A folder that no one may write to, the test's own user included: read-only permissions,
// and the immutable attribute where the user is an administrator. Undone on destruction.
class ReadOnlyFolder {
public:
    // Read and execute stay for everyone while write goes for everyone, so the folder can still be
    // listed and its PDF opened.
    explicit ReadOnlyFolder(const QString &path) : path_(path)
    {
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::ExeOther);
        // Mode bits stop an ordinary user; a user still able to write gets the immutable
        // attribute, which chattr grants only with the rights to set it.
        if (!canWrite())
            return;
        // Only a successful chattr is remembered, so the destructor does not try to undo an
        // attribute that was never set.
        immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path_}) == 0;
    }
    ~ReadOnlyFolder()
    {
        // The attribute comes off before the mode is changed, since an immutable folder refuses a
        // change of mode as well; the owner then gets read, write and execute back so the test
        // home can be removed.
        if (immutable_)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool canWrite() const
    {
        // Writability is tried rather than read from the mode bits, because a privileged user
        // writes past them; the probe file is removed at once so it does not show up in the
        // folder.
        QFile probe(path_ + QStringLiteral("/probe"));
        const bool made = probe.open(QIODevice::WriteOnly);
        if (made)
            probe.remove();
        return made;
    }

private:
    QString path_;
    bool immutable_ = false;
};

// The flows ask their questions, hand the pages to a worker and return; they end when the
// window is no longer busy.
bool flowEnded(TestWindow &window)
{
    // qWaitFor runs the event loop while it waits, so the flow's dialogs, worker results and
    // timers go on; false after 60 seconds means the job never ended.
    return QTest::qWaitFor([&] { return !window.controller()->job().busy(); }, 60000);
}

QStringList filesIn(const QString &dir, const QString &pattern)
{
    // Sorted by name, so auto-save files come back in page order, report_page1_ before
    // report_page3_.
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

TEST(PageSelection, ParsesTheUsersText)
{
    struct Case {
        const char *text;
        int pages;
        QVector<int> expected;  // 0-based
    };
    // Pages are 1-based in the text and 0-based in the result. "all" in any case or blank means
    // every page; items out of range or not a number are dropped one by one; a range is clipped to
    // the document ("8-20" on 10 pages gives 7, 8, 9); a reversed or open range is dropped;
    // repeats stay in the order written; a full-width comma also separates.
    const Case cases[] = {
        {"", 3, {0, 1, 2}},
        {"all", 3, {0, 1, 2}},
        {"ALL", 2, {0, 1}},
        {"  All ", 2, {0, 1}},
        {"2，4", 5, {1, 3}},
        {",,,", 5, {}},
        {"0, -3, abc, 1.5, 11", 10, {}},
        {"5-3", 10, {}},
        {"3-", 10, {}},
        {"1-2-3", 10, {}},
        {"8-20", 10, {7, 8, 9}},
        {"2 - 4", 10, {1, 2, 3}},
        {"5, 1-2", 10, {4, 0, 1}},
        {"1-3, 3-5", 10, {0, 1, 2, 2, 3, 4}},
        {"1, 2, 1", 10, {0, 1, 0}},
        {"99999999999, 2", 3, {1}},
        {"all", 0, {}},
    };
    // The text is streamed with each failure, so a failing row can be told apart from the others.
    for (const Case &c : cases)
        EXPECT_EQ(parsePageSelection(QString::fromUtf8(c.text), c.pages), c.expected) << c.text;
}

TEST(PageSelection, RepeatsCollapsedOrSorted)
{
    // Only a page repeated right after itself is dropped: 2, 2 becomes one 2, while 0, 1, 0 keeps
    // both 0s. sortedUniquePages instead sorts and drops every repeat.
    EXPECT_EQ(collapseRepeatedPages({0, 1, 2, 2, 3, 4}), QVector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(collapseRepeatedPages({0, 1, 0}), QVector<int>({0, 1, 0}));
    EXPECT_EQ(sortedUniquePages({2, 0, 0, 1}), QVector<int>({0, 1, 2}));
}

// Every way a file or page can come back, each as the one line or heading the batch's text
// gives it, in the order it came.
TEST(BatchTranscript, EachOutcomeIsOneHeadingOrLine)
{
    // Builds one outcome: a recognised page carries its text, any other status its error, chosen
    // by which member the conditional expression binds to.
    const auto done = [](RecognisedPage::Status status, int page, const QString &textOrError) {
        PageDone d;
        d.status = status;
        d.page = page;
        (status == RecognisedPage::Recognised ? d.text : d.error) = textOrError;
        return d;
    };
    // A file that did not open gives one error line and no heading; a file that opened gives a
    // heading and then a line per page. Page -1 marks an image, a page number from 0 marks a PDF
    // page.
    BatchTranscript t;
    t.beginFile(QStringLiteral("gone.png"), false);
    t.opened(false);
    t.beginFile(QStringLiteral("a.png"), false);
    t.opened(true);
    t.page(done(RecognisedPage::Recognised, -1, QStringLiteral("alpha\n")));
    t.beginFile(QStringLiteral("b.png"), false);
    t.opened(true);
    t.page(done(RecognisedPage::Failed, -1, QStringLiteral("engine fault")));
    t.page(done(RecognisedPage::NotRendered, -1, QString()));
    t.beginFile(QStringLiteral("gone.pdf"), true);
    t.opened(false);
    t.beginFile(QStringLiteral("x.pdf"), true);
    t.opened(true);
    t.page(done(RecognisedPage::Recognised, 0, QStringLiteral("echo\n")));
    t.page(done(RecognisedPage::NotRendered, 1, QString()));
    t.page(done(RecognisedPage::Failed, 2, QStringLiteral("too slow")));
    t.append(QStringLiteral("\n[PDF] 已保存 x_ocr.pdf (1 页)\n"));

    // An image's failure names the file with its reason in parentheses, empty when the page was
    // not rendered; a PDF's page lines count from 1, so page 0 becomes 第 1 页. append adds its text
    // as it stands.
    EXPECT_EQ(t.text(), QStringLiteral("\n[错误] 无法加载图片: gone.png\n"
                                       "\n=== a.png ===\nalpha\n"
                                       "\n[错误] 识别失败: b.png (engine fault)\n"
                                       "\n[错误] 识别失败: b.png ()\n"
                                       "\n[错误] 无法加载 PDF: gone.pdf\n"
                                       "\n=== x.pdf ===\n"
                                       "\n--- 第 1 页 ---\necho\n"
                                       "\n[错误] 无法渲染第 2 页\n"
                                       "\n[错误] 第 3 页识别失败 (too slow)\n"
                                       "\n[PDF] 已保存 x_ocr.pdf (1 页)\n"));
}

class Flows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // reset gives a fresh test home, and the generation in the folder name keeps one test's
        // files away from another's.
        home().reset();
        dir = home().root + QStringLiteral("/work%1").arg(home().generation);
        QDir().mkpath(dir);
        autoDir = dir + QStringLiteral("/auto");
        // The window owns the engine; the fixture keeps only a raw pointer to it, which is valid
        // only while that window lives and must be cleared when the window goes.
        window = std::make_unique<TestWindow>([this] {
            auto e = std::make_shared<PageEngine>();
            engine = e.get();
            return e;
        });
        // Auto-save writes into a folder of its own, so tests can count its .txt files without the
        // work files in dir.
        changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save_path = autoDir; });
    }
    void TearDown() override
    {
        // A test that stopped early must not leave the flow's worker at the gate.
        if (engine)
            engine->release();
        // The window goes after the gate is opened, so its teardown does not wait on a worker held
        // at the gate.
        window.reset();
    }
    QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
    QString editor() const { return window->probe().resultEdit()->toPlainText(); }
    // Once what the window has queued for the history is written.
    int historyCount() const
    {
        // The window writes its history in the background; without this wait the file could lack
        // entries just queued. A missing or unreadable file counts as no entries.
        window->controller()->history().waitUntilWritten();
        QFile file(home().data + QStringLiteral("/Karvo/history/history.json"));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return QJsonDocument::fromJson(file.readAll()).array().size();
    }

    QString dir, autoDir;
    PageEngine *engine = nullptr;
    std::unique_ptr<TestWindow> window;
};

TEST_F(Flows, OnePagePdfIsRecognisedAutoSavedAndWrittenSearchable)
{
    // One page of colour 2, which the engine reads as "bravo".
    makePdf(path("scan.pdf"), {2});
    changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save = true; });
    // An earlier screenshot must not be saved again with the PDF's text.
    window->controller()->results().notePicture(QPixmap(20, 20));
    const QString out = path("chosen.pdf");
    DialogScript script;
    script.then(DialogScript::press(QStringLiteral("识别"), true)).then(DialogScript::saveAs(out));
    window->controller()->flows().processPdf(path("scan.pdf"));
    ASSERT_TRUE(flowEnded(*window));

    EXPECT_EQ(editor(), QStringLiteral("bravo"));
    // At least three boxes: the question at the start, then the rest up to the success box checked
    // last.
    ASSERT_GE(script.seen.size(), 3);
    EXPECT_TRUE(script.seen[0].startsWith(QStringLiteral("PDF 识别|")));
    // A file proposal reads "title|proposed path|filter"; the path is the source's name with _ocr
    // added, beside the source.
    EXPECT_EQ(script.fileProposals.value(0),
              QStringLiteral("保存可搜索 PDF|") + path("scan_ocr.pdf") + QStringLiteral("|PDF 文件 (*.pdf)"));
    EXPECT_EQ(script.seen.last(), QStringLiteral("成功|可搜索 PDF 已保存至:\n") + out);
    EXPECT_TRUE(pdfText(out).contains(QStringLiteral("bravo")));
    // Rendered at 150 dpi, the page keeps its size in points.
    EXPECT_EQ(pdfPageSizes(out), QStringList{QStringLiteral("144 x 144")});

    // Exactly one text file, named after the source and its 1-based page, so the earlier
    // screenshot was not saved a second time.
    const QStringList texts = filesIn(autoDir, QStringLiteral("*.txt"));
    ASSERT_EQ(texts.size(), 1) << texts.join(",").toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("scan_page1_")));
    EXPECT_EQ(historyCount(), 1);
    EXPECT_TRUE(window->probe().progressBar()->isHidden());
}

// The chosen file is opened for writing as a file: a link there (the document kept in another
// folder) is written through to what it leads to, which keeps its mode, and stays a link.
TEST_F(Flows, SearchablePdfSavedOverALinkIsWrittenWhereTheLinkLeads)
{
    makePdf(path("scan.pdf"), {2});
    QDir().mkpath(path("kept"));
    const QString kept = path("kept/scan_ocr.pdf");
    {
        QFile old(kept);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older version");
    }
    // An unusual mode on the target, so that keeping it can be told from a freshly created file's
    // default.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    const QString out = path("linked.pdf");
    // The name the user picks is a link to the file in the kept folder.
    ASSERT_EQ(::symlink(QFile::encodeName(kept).constData(), QFile::encodeName(out).constData()), 0);
    DialogScript script;
    script.then(DialogScript::press(QStringLiteral("识别"), true))
        .then(DialogScript::saveAs(out))
        // The file dialog's own question: the file is there already.
        .then([](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(QMessageBox::Yes)->click();
        });
    window->controller()->flows().processPdf(path("scan.pdf"));
    ASSERT_TRUE(flowEnded(*window));

    EXPECT_EQ(script.seen.last(), QStringLiteral("成功|可搜索 PDF 已保存至:\n") + out);
    EXPECT_TRUE(QFileInfo(out).isSymLink());
    EXPECT_TRUE(pdfText(kept).contains(QStringLiteral("bravo")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    // The mode set before the save survives it, so the target was written in place rather than
    // replaced.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Only the one file in the kept folder: nothing temporary or backed up is left beside the
    // target.
    EXPECT_EQ(QDir(path("kept")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("scan_ocr.pdf")});
}

TEST_F(Flows, OnePagePdfDeclinedDoesNothing)
{
    makePdf(path("one.pdf"), {1});
    window->probe().resultEdit()->setPlainText(QStringLiteral("before"));
    DialogScript script;
    // The single page's question is declined; nothing else is scripted, so any later box would
    // show up in seen.
    script.then(DialogScript::press(QStringLiteral("取消")));
    window->controller()->flows().processPdf(path("one.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    EXPECT_EQ(script.seen.size(), 1);
    EXPECT_EQ(editor(), QStringLiteral("before"));
    // The engine was never called, and the editor's earlier text stands.
    EXPECT_TRUE(engine->words().isEmpty());
}

TEST_F(Flows, SelectedPagesInTheOrderWrittenWithMarkers)
{
    makePdf(path("doc.pdf"), {1, 2, 3, 4});
    DialogScript script;
    QString title;
    // "3, 1, 1-2" parses to pages 2, 0, 0, 1; the two 0s side by side are read once, so three
    // pages are read, charlie, alpha, bravo, and the bar's maximum is 3.
    script.then(DialogScript::inspect([&](QWidget *w) { title = w->windowTitle(); },
                                      DialogScript::pages({QStringLiteral("3, 1, 1-2")}, false)));
    window->controller()->flows().processPdf(path("doc.pdf"));
    ASSERT_TRUE(flowEnded(*window));

    EXPECT_EQ(title, QStringLiteral("选择 PDF 页码"));
    EXPECT_EQ(engine->words(), QStringList({"charlie", "alpha", "bravo"}));
    // Each page's text is followed by its marker; the last marker ends the text.
    EXPECT_EQ(editor(),
              QStringLiteral("charlie\n\n--- 第 3 页 ---\nalpha\n\n--- 第 1 页 ---\nbravo\n\n--- 第 2 页 ---"));
    EXPECT_TRUE(window->probe().progressBar()->isHidden());
    EXPECT_EQ(window->probe().progressBar()->maximum(), 3);
    // A text of several pages has no single table geometry.
    EXPECT_TRUE(window->controller()->results().lastBlocks().empty());
}

TEST_F(Flows, SinglePageOfALongDocumentHasNoMarker)
{
    makePdf(path("doc.pdf"), {1, 2, 3});
    DialogScript script;
    script.then(DialogScript::pages({QStringLiteral("2")}, false));
    window->controller()->flows().processPdf(path("doc.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    EXPECT_EQ(editor(), QStringLiteral("bravo"));
    // One page keeps its blocks, so exports of the result still have its geometry.
    ASSERT_EQ(window->controller()->results().lastBlocks().size(), 1u);
    EXPECT_EQ(window->controller()->results().lastBlocks()[0].text, "bravo");
}

TEST_F(Flows, SearchablePdfAndAutoSaveOfChosenPages)
{
    makePdf(path("report.pdf"), {1, 2, 3});
    changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save = true; });
    const QString out = path("report_out.pdf");
    DialogScript script;
    // "1, 3" picks pages 0 and 2; the true asks for a searchable PDF, so a save dialog follows.
    script.then(DialogScript::pages({QStringLiteral("1, 3")}, true)).then(DialogScript::saveAs(out));
    window->controller()->flows().processPdf(path("report.pdf"));
    ASSERT_TRUE(flowEnded(*window));

    const QString text = pdfText(out);
    EXPECT_TRUE(text.contains(QStringLiteral("alpha")));
    EXPECT_TRUE(text.contains(QStringLiteral("charlie")));
    EXPECT_FALSE(text.contains(QStringLiteral("bravo")));
    // pdftotext ends each page with a form feed, so two of them mean the output has exactly the
    // two chosen pages.
    EXPECT_EQ(text.count(QLatin1Char('\f')), 2);
    EXPECT_EQ(pdfPageSizes(out), QStringList({QStringLiteral("144 x 144"), QStringLiteral("144 x 144")}));
    const QStringList texts = filesIn(autoDir, QStringLiteral("*.txt"));
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("report_page1_")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("report_page3_")));
    // Each chosen page makes its own text file and its own history entry, named by its 1-based
    // page in the source.
    EXPECT_EQ(historyCount(), 2);
}

TEST_F(Flows, SearchablePdfOfAReadOnlyFolderIsProposedInTheDocumentsFolder)
{
    QDir().mkpath(path("system"));
    makePdf(path("system/manual.pdf"), {1, 2});
    ReadOnlyFolder readOnly(path("system"));
    // Where even the immutable attribute could not be set, the folder cannot be made read-only for
    // this user and the test says nothing.
    if (readOnly.canWrite())
        GTEST_SKIP() << "this user can write to any folder";
    const QString documents = home().root + QStringLiteral("/Documents");
    QDir().mkpath(documents);
    // The proposal for a source in a folder that cannot be written to is the same name under the
    // home's Documents folder.
    const QString out = documents + QStringLiteral("/manual_ocr.pdf");
    DialogScript script;
    script.then(DialogScript::pages({QStringLiteral("all")}, true)).then(DialogScript::saveAs(out));
    window->controller()->flows().processPdf(path("system/manual.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    EXPECT_EQ(script.fileProposals,
              QStringList{QStringLiteral("保存可搜索 PDF|") + out + QStringLiteral("|PDF 文件 (*.pdf)")});
    EXPECT_EQ(script.seen.last(), QStringLiteral("成功|可搜索 PDF 已保存至:\n") + out);
    EXPECT_EQ(pdfPageSizes(out), QStringList({QStringLiteral("144 x 144"), QStringLiteral("144 x 144")}));
    // Documents lies under the home root, not in this test's work folder, so it is removed here.
    QDir(documents).removeRecursively();
}

TEST_F(Flows, CancelledSaveWritesNothingAndSaysNothing)
{
    makePdf(path("doc.pdf"), {1, 2});
    DialogScript script;
    // An empty path to saveAs stands for the save dialog being cancelled.
    script.then(DialogScript::pages({QString()}, true)).then(DialogScript::saveAs(QString()));
    window->controller()->flows().processPdf(path("doc.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    EXPECT_EQ(script.seen.size(), 2);
    EXPECT_FALSE(QFile::exists(path("doc_ocr.pdf")));
    // The recognised text stays in the editor though nothing was saved.
    EXPECT_TRUE(editor().contains(QStringLiteral("bravo")));
}

TEST_F(Flows, RefusalsAndFailures)
{
    makePdf(path("doc.pdf"), {1, 2});
    QFile broken(path("broken.pdf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // It starts like a PDF so only its content, not its name or header, can make it fail to open.
    broken.write("%PDF-1.4 this is not a document");
    broken.close();
    // A document holding a JPEG whose scan stands 2000 times is refused with the reason, before
    // any page is asked for.
    QFile scans(path("scans.pdf"));
    ASSERT_TRUE(scans.open(QIODevice::WriteOnly));
    // One 256 × 256 JPEG page whose scan is repeated 2000 times, past the limit the refusal names.
    scans.write(jpegPagesPdf(repeatedscan::flatJpegWithRepeatedScan(256, 256, 2000), 256, 256, {true}));
    scans.close();

    DialogScript script;
    // Only doc.pdf reaches the page question; the others are refused while opening, before any
    // question is asked.
    script.then(DialogScript::pages({QStringLiteral(",,,")}, false));
    // Each is opened off the GUI thread; the next may start once it has ended.
    for (const char *name : {"doc.pdf", "broken.pdf", "missing.pdf", "scans.pdf"}) {
        // Each flow must end before the next starts, or the next would be refused as busy and that
        // warning would show up in seen.
        window->controller()->flows().processPdf(path(name));
        ASSERT_TRUE(flowEnded(*window)) << name;
    }
    // A text that names no page ends the flow.
    EXPECT_EQ(script.seen,
              QStringList({QStringLiteral("选择 PDF 页码"), QStringLiteral("警告|无效的页码输入"),
                           QStringLiteral("警告|无法加载 PDF 文件"), QStringLiteral("警告|无法加载 PDF 文件"),
                           QStringLiteral("警告|无法加载 PDF 文件: JPEG with too many scans (more than 1000 for "
                                          "its size)")}));
    EXPECT_TRUE(engine->words().isEmpty());
}

// A file that begins as a PDF and is gigabytes of nothing after (a half-downloaded PDF whose
// space was taken in advance) takes the PDF library minutes to look through. The window
// counts its pages off the GUI thread: the flow returns at once, the window busy meanwhile (a
// second job is refused, not started beside it), and a window that goes away stops the
// counting rather than wait for it, as when a stop signal ends the program.
TEST_F(Flows, APdfIsOpenedOffTheGuiThreadAndItsOpeningEndsWithTheWindow)
{
    const QString unfinished = path("unfinished.pdf");
    // Two gibibytes, 2 << 30 bytes; the shift is done on qint64 because 2 << 30 in int does not
    // fit.
    ASSERT_TRUE(writeUnfinishedPdf(unfinished, qint64(2) << 30));
    makeImage(path("a.png"), 1);
    // Both ways into a PDF: its own flow, and a batch that holds it along with an image.
    const std::function<void(WindowController *)> starts[] = {
        [&](WindowController *c) { c->flows().processPdf(unfinished); },
        [&](WindowController *c) {
            c->flows().processFiles({unfinished, path("a.png")});
        },
    };
    for (const auto &start : starts) {
        DialogScript script;
        start(window->controller());
        // Still busy when the call returns: the page count runs elsewhere, and no box has been
        // shown yet.
        EXPECT_TRUE(window->controller()->job().busy());
        EXPECT_TRUE(script.seen.isEmpty()) << script.seen.join(",").toStdString();
        // a.pdf does not exist; the busy refusal comes before any attempt to open it, so the
        // warning is the only box.
        window->controller()->flows().processPdf(path("a.pdf"));
        EXPECT_EQ(script.seen, QStringList{QStringLiteral("警告|上一次识别尚未完成，请稍候...")});

        // The window goes while the count still runs; the engine goes with it, so the raw pointer
        // is cleared.
        window.reset();
        engine = nullptr;
        // The count ran on the global thread pool; its being done within a minute shows the count
        // was stopped rather than waited out.
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60000)) << "the counting went on without the window";
        // A fresh window for the next start and for TearDown.
        window = std::make_unique<TestWindow>([this] {
            auto e = std::make_shared<PageEngine>();
            engine = e.get();
            return e;
        });
    }
}

TEST_F(Flows, WithoutEngineNothingOpens)
{
    // The script exists before the window, so it also sees the error box that comes first in seen,
    // ahead of the two calls' warnings.
    DialogScript script;
    TestWindow bare([] { return std::shared_ptr<EngineHolder>(); });
    makePdf(path("doc.pdf"), {1});
    bare.controller()->flows().processPdf(path("doc.pdf"));
    bare.controller()->flows().processFiles({path("doc.pdf"), path("a.png")});
    EXPECT_EQ(script.seen,
              QStringList({QStringLiteral("错误|初始化 OCR 引擎失败"), QStringLiteral("警告|OCR 引擎未初始化"),
                           QStringLiteral("警告|OCR 引擎未初始化")}));
}

TEST_F(Flows, RefusedWhileABackgroundRecognitionRuns)
{
    makePdf(path("doc.pdf"), {1});
    // With the gate held, the image's recognition stops at the engine and the job stays busy.
    engine->hold();
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(pageColour(3));
    window->controller()->recognition().processImage(QPixmap::fromImage(image));
    // waiting() means the worker has reached the gate, so the flows below meet a recognition
    // already under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->waiting(); }, 60000));
    DialogScript script;
    window->controller()->flows().processPdf(path("doc.pdf"));
    window->controller()->flows().processFiles({path("doc.pdf"), path("doc.pdf")});
    EXPECT_EQ(script.seen, QStringList({QStringLiteral("警告|上一次识别尚未完成，请稍候..."),
                                        QStringLiteral("警告|上一次识别尚未完成，请稍候...")}));
    engine->release();
    // After release the held image (colour 3) finishes as "charlie"; the refused flows added no
    // page.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor() == QStringLiteral("charlie"); }, 60000));
    EXPECT_EQ(engine->words(), QStringList({"charlie"}));
}

// While the pages are read the window takes input: a drop, a paste or an HTTP request may
// arrive. Another flow is refused, and another document opened meanwhile does not take the
// place of the one being read.
TEST_F(Flows, EventsDuringTheWorkCannotDisturbTheFlow)
{
    makePdf(path("doc.pdf"), {1, 2, 3});
    makePdf(path("other.pdf"), {7, 8, 7, 8});
    std::atomic<bool> interfered{false};
    // Runs on the worker for each page; exchange lets only the first call interfere.
    engine->onCall = [&] {
        if (interfered.exchange(true))
            return;
        // Queued onto the window's thread, so the interference happens on the GUI thread while the
        // flow's page is still being worked on.
        QMetaObject::invokeMethod(
            window.get(),
            [&] {
                // other.pdf opens fine, so its refusal below comes from the busy flow and not from
                // a broken file.
                const PdfDocument other(path("other.pdf"));
                ASSERT_TRUE(other.isOpen());
                // The picture first: the refusal box of the second flow lets the first one go on.
                QImage image(40, 40, QImage::Format_RGB32);
                image.fill(pageColour(6));
                window->controller()->recognition().processImage(QPixmap::fromImage(image));
                window->controller()->flows().processPdf(path("other.pdf"));
            },
            Qt::QueuedConnection);
    };
    DialogScript script;
    script.then(DialogScript::pages({QStringLiteral("all")}, false));
    window->controller()->flows().processPdf(path("doc.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    EXPECT_TRUE(interfered);

    // Only doc.pdf's three pages were read: neither the picture nor other.pdf got to the engine.
    EXPECT_EQ(engine->words(), QStringList({"alpha", "bravo", "charlie"}));
    EXPECT_TRUE(script.seen.contains(QStringLiteral("警告|上一次识别尚未完成，请稍候...")));
    EXPECT_TRUE(editor().startsWith(QStringLiteral("alpha\n\n--- 第 1 页 ---"))) << editor().toStdString();
    EXPECT_FALSE(window->controller()->job().busy());
    EXPECT_TRUE(window->probe().fileButton()->isEnabled());
}

// The pages are rendered and recognised off the GUI thread: while the engine works on a page,
// the window repaints, takes input and shows that it works; the flow's result is the same.
TEST_F(Flows, TheWindowKeepsAnsweringWhileThePagesAreRead)
{
    makePdf(path("doc.pdf"), {1, 2, 3});
    makeImage(path("a.png"), 4);
    struct Case {
        const char *name;
        std::function<void()> start;
        QString result;
    };
    const Case cases[] = {
        {"PDF flow", [&] { window->controller()->flows().processPdf(path("doc.pdf")); },
         QStringLiteral("alpha\n\n--- 第 1 页 ---\nbravo\n\n--- 第 2 页 ---\ncharlie\n\n--- 第 3 页 ---")},
        {"batch",
         [&] {
             window->controller()->flows().processFiles({path("doc.pdf"), path("a.png")});
         },
         QStringLiteral("=== a.png ===\ndelta\n\n=== doc.pdf ===\n\n--- 第 1 页 ---\nalpha\n\n"
                        "--- 第 2 页 ---\nbravo\n\n--- 第 3 页 ---\ncharlie")},
    };
    for (const Case &c : cases) {
        DialogScript script;
        script.then(DialogScript::pages({QStringLiteral("all")}, false));
        engine->hold();
        c.start();
        // The call came back while the engine still holds the first page.
        EXPECT_TRUE(window->controller()->job().busy()) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->waiting(); }, 60000)) << c.name;
        bool timerFired = false;
        // A timer that fires while the engine holds the page shows the event loop is still
        // running.
        QTimer::singleShot(0, window.get(), [&] { timerFired = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired; }, 60000)) << c.name;
        EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("识别中…")) << c.name;
        EXPECT_FALSE(window->probe().fileButton()->isEnabled()) << c.name;
        EXPECT_FALSE(window->probe().progressBar()->isHidden()) << c.name;
        // Input meanwhile reaches the editor.
        window->probe().resultEdit()->setFocus();
        // Typed while the page is held, the text reaches the editor; the flow's result replaces it
        // when the work ends.
        QTest::keyClicks(window->probe().resultEdit(), QStringLiteral("typed meanwhile"));
        EXPECT_EQ(editor(), QStringLiteral("typed meanwhile")) << c.name;
        engine->release();
        ASSERT_TRUE(flowEnded(*window)) << c.name;
        EXPECT_EQ(editor(), c.result) << c.name;
        EXPECT_TRUE(window->probe().progressBar()->isHidden()) << c.name;
        // The editor is cleared so the next case's typing starts from empty.
        window->probe().resultEdit()->clear();
    }
    // No page of either case was recognised on the GUI thread.
    EXPECT_EQ(engine->guiThreadCalls.load(), 0);
}

// Closing the program while a page is being read: the work stops at the next page, nothing is
// reported to the window that has gone, and the engine is released once, after the work.
TEST_F(Flows, TeardownDuringThePagesStopsTheWork)
{
    makePdf(path("doc.pdf"), {1, 2, 3});
    // A weak pointer tells when the last owner of the engine lets go, without keeping it alive
    // itself.
    std::weak_ptr<EngineHolder> alive = window->controller()->work().engine();
    std::atomic<int> pagesRead{0};
    engine->onCall = [&] { ++pagesRead; };
    engine->hold();
    {
        DialogScript script;
        script.then(DialogScript::pages({QStringLiteral("all")}, false));
        window->controller()->flows().processPdf(path("doc.pdf"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return engine->waiting(); }, 60000));
    }
    // The window takes the engine with it, so the fixture's pointer is cleared; the copy here only
    // opens the gate afterwards.
    PageEngine *held = std::exchange(engine, nullptr);
    // The wait bounds teardown; the page is held past it.
    ControllerProbe(*window->controller()).setTeardownWait(50);
    window.reset();
    // The worker still holds the engine past the 50 ms wait; the window's teardown did not release
    // it under the page.
    EXPECT_FALSE(alive.expired()) << "released under the page being read";
    held->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.expired(); }, 60000));
    QCoreApplication::processEvents();
    // Only the held page was read: the work stopped before page 2.
    EXPECT_EQ(pagesRead.load(), 1);
}

TEST_F(Flows, ANewFlowTakesAStaleFailureAwayAndShowsItWorks)
{
    // A recognition that timed out left its failure in the status bar: the engine holds it
    // until its watchdog has fired.
    makePdf(path("doc.pdf"), {1, 2, 3});
    // The watchdog fires after 50 ms, though the notice it shows still reads 30 seconds.
    ControllerProbe(*window->controller()).setWatchdogInterval(50);
    engine->hold();
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(pageColour(3));
    window->controller()->recognition().processImage(QPixmap::fromImage(image));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->probe().noticeText().isEmpty(); }, 60000));
    EXPECT_EQ(window->probe().noticeText(), QStringLiteral("识别超时(30秒)，请重试"));
    engine->release();
    // The held recognition must have let the engine go before the flow starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->controller()->work().engineIdle(); }, 60000));

    QStringList seenWhileWorking;
    // Records what the status bar shows at each step of the flow, and whether its style still has
    // the red of the old failure.
    QObject::connect(&window->controller()->flows(), &DocumentFlows::progressValue, window.get(), [&] {
        seenWhileWorking << window->probe().saveLocationLabel()->text() + QStringLiteral("|") +
                                (window->probe().saveLocationLabel()->styleSheet().contains(QStringLiteral("#c62828"))
                                     ? QStringLiteral("red")
                                     : QStringLiteral("plain"));
    });
    DialogScript script;
    script.then(DialogScript::pages({QStringLiteral("all")}, false));
    window->controller()->flows().processPdf(path("doc.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->controller()->job().busy(); }, 60000));
    ASSERT_FALSE(seenWhileWorking.isEmpty());
    for (const QString &seen : seenWhileWorking)
        EXPECT_EQ(seen, QStringLiteral("识别中…|plain"));
    EXPECT_TRUE(window->probe().noticeText().isEmpty());
    EXPECT_TRUE(editor().contains(QStringLiteral("charlie")));
}

TEST_F(Flows, EngineFaultKeepsWhatWasReadAndSaysWhichPage)
{
    makePdf(path("doc.pdf"), {1, 2, 3});
    bool first = true;  // read and written on the worker only
    // onCall runs after page 1's word is recorded; it sets throwNext, so page 2 throws before
    // reading its colour. first is touched by the worker alone.
    engine->onCall = [&] {
        if (first)
            engine->throwNext = true;
        first = false;
    };
    DialogScript script;
    script.then(DialogScript::pages({QStringLiteral("all")}, false));
    window->controller()->flows().processPdf(path("doc.pdf"));
    ASSERT_TRUE(flowEnded(*window));
    // Page 1 is kept with its marker; page 3 never comes into the text, and the warning names page
    // 2 in 1-based terms.
    EXPECT_EQ(editor(), QStringLiteral("alpha\n\n--- 第 1 页 ---"));
    EXPECT_EQ(script.seen.last(), QStringLiteral("警告|第 2 页识别失败: engine fault"));
    EXPECT_FALSE(window->controller()->job().busy());
}

TEST_F(Flows, TableStrategyGivesAMarkdownTablePerPage)
{
    TestWindow tables([] { return std::make_shared<GridEngine>(); });
    // Layout mode and the table strategy are set one after the other; the grid engine's four
    // blocks sit in two rows and two columns.
    changeOptions(tables.controller(), [&](WindowOptions &o) { o.layout_mode = true; });
    changeOptions(tables.controller(), [&](WindowOptions &o) { o.layout_strategy = "table_grid"; });
    makePdf(path("sheet.pdf"), {1});
    DialogScript script;
    script.then(DialogScript::press(QStringLiteral("识别")));
    tables.controller()->flows().processPdf(path("sheet.pdf"));
    ASSERT_TRUE(flowEnded(tables));
    // The first row becomes the header row, followed by the Markdown separator line.
    EXPECT_EQ(tables.probe().resultEdit()->toPlainText(), QStringLiteral("| h1 | h2 |\n| --- | --- |\n| v1 | v2 |"));
    // Exports of this result take their table from these blocks.
    EXPECT_EQ(tables.controller()->results().lastBlocks().size(), 4u);
}

TEST_F(Flows, BatchTakesImagesFirstWithHeadingsProgressAndAutoSave)
{
    makePdf(path("x.pdf"), {5, 6, 7});
    // The image with the transparent corner is still read through its centre, as alpha.
    makeImage(path("a.png"), 1, true);
    makeImage(path("b.jpg"), 2);
    changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save = true; });
    QStringList statuses;
    QObject::connect(&window->controller()->results(), &ResultPresenter::statusChanged, window.get(),
                     [&](const QString &text) {
                         if (text.startsWith(QStringLiteral("正在处理")))
                             statuses << text;
                     });
    DialogScript script;
    QString title;
    script.then(DialogScript::inspect([&](QWidget *w) { title = w->windowTitle(); },
                                      DialogScript::pages({QStringLiteral("3, 1, 1-2")}, false)));
    window->controller()->flows().processFiles({path("x.pdf"), path("a.png"), path("b.jpg")});
    ASSERT_TRUE(flowEnded(*window));

    EXPECT_EQ(title, QStringLiteral("批量 PDF 页码选择"));
    EXPECT_EQ(engine->words(), QStringList({"alpha", "bravo", "echo", "foxtrot", "golf"}));
    // Images go first; the count, 5, is images plus chosen pages, and each PDF page's status names
    // its 1-based page.
    EXPECT_EQ(statuses,
              QStringList({QStringLiteral("正在处理 1/5: a.png"), QStringLiteral("正在处理 2/5: b.jpg"),
                           QStringLiteral("正在处理 3/5: x.pdf 第 1 页"), QStringLiteral("正在处理 4/5: x.pdf 第 2 页"),
                           QStringLiteral("正在处理 5/5: x.pdf 第 3 页")}));
    EXPECT_EQ(editor(), QStringLiteral("=== a.png ===\nalpha\n\n=== b.jpg ===\nbravo\n\n=== x.pdf ===\n\n"
                                       "--- 第 1 页 ---\necho\n\n--- 第 2 页 ---\nfoxtrot\n\n--- 第 3 页 ---\ngolf"));
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("批量处理完成，共 5 个文件"));
    EXPECT_TRUE(window->probe().progressBar()->isHidden());
    const QStringList texts = filesIn(autoDir, QStringLiteral("*.txt"));
    ASSERT_EQ(texts.size(), 5) << texts.join(",").toStdString();
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("a_")));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("b_")));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("x_page1_")));
    EXPECT_TRUE(texts[4].startsWith(QStringLiteral("x_page3_")));
    EXPECT_TRUE(window->controller()->results().lastBlocks().empty());
}

TEST_F(Flows, BatchDialogListsOnlyPdfsThatOpen)
{
    makePdf(path("x.pdf"), {1, 2});
    // A PNG with a .PDF suffix, so it is the opening, not the name, that decides what is listed.
    makeImage(path("picture.PDF"), 3);
    QFile broken(path("broken.pdf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("garbage");
    broken.close();
    QStringList labels, edits;
    DialogScript script;
    script.then(DialogScript::inspect(
        [&](QWidget *w) {
            for (QLabel *l : w->findChildren<QLabel *>())
                labels << l->text();
            for (QLineEdit *e : w->findChildren<QLineEdit *>())
                edits << e->text() + QStringLiteral("|") + e->placeholderText() + QStringLiteral("|") + e->toolTip();
        },
        DialogScript::pages({}, false)));
    window->controller()->flows().processFiles({path("broken.pdf"), path("picture.PDF"), path("x.pdf")});
    ASSERT_TRUE(flowEnded(*window));

    // The count in the label takes every PDF by name, three; only x.pdf, which opens, gets a page
    // field.
    EXPECT_TRUE(labels.contains(QStringLiteral("共 3 个 PDF 文件，请为每个 PDF 设置要识别的页码。")));
    EXPECT_TRUE(labels.contains(QStringLiteral("x.pdf (2 页):")));
    // The field holds "all" at first, its hint the syntax, its tooltip the file's full path.
    EXPECT_EQ(edits, QStringList({QStringLiteral("all|all 或 1,2-5|") + path("x.pdf")}));
    EXPECT_EQ(editor(), QStringLiteral("=== x.pdf ===\n\n--- 第 1 页 ---\nalpha\n\n--- 第 2 页 ---\nbravo"));
    // The total counts pages read, two from x.pdf.
    EXPECT_EQ(window->probe().statusText(), QStringLiteral("批量处理完成，共 2 个文件"));
}

TEST_F(Flows, BatchCancelledOrEmptySelection)
{
    makePdf(path("p.pdf"), {1, 2});
    makePdf(path("q.pdf"), {3});
    window->probe().resultEdit()->setPlainText(QStringLiteral("kept"));
    window->controller()->results().setStatus(QStringLiteral("before"));
    {
        DialogScript script;
        // The third false stands for the page dialog being dismissed rather than accepted.
        script.then(DialogScript::pages({}, false, false));
        window->controller()->flows().processFiles({path("p.pdf"), path("q.pdf")});
        ASSERT_TRUE(flowEnded(*window));
        // Cancelled, the batch leaves the earlier status as it was.
        EXPECT_EQ(window->probe().statusText(), QStringLiteral("before"));
        EXPECT_TRUE(window->probe().progressBar()->isHidden());
    }
    {
        DialogScript script;
        // "0" and "5-9" name no page of p.pdf (two pages) or q.pdf (one), so nothing is read.
        script.then(DialogScript::pages({QStringLiteral("0"), QStringLiteral("5-9")}, false));
        window->controller()->flows().processFiles({path("p.pdf"), path("q.pdf")});
        ASSERT_TRUE(flowEnded(*window));
        EXPECT_EQ(window->probe().statusText(), QStringLiteral("批量处理完成，共 0 个文件"));
        // With nothing to read the bar's maximum is 1; a QProgressBar whose minimum and maximum
        // are both 0 shows a busy indicator instead.
        EXPECT_EQ(window->probe().progressBar()->maximum(), 1);
    }
    EXPECT_EQ(editor(), QStringLiteral("kept"));
    EXPECT_TRUE(engine->words().isEmpty());
}

TEST_F(Flows, BatchReportsErrorsAndSearchablePdfsInTheText)
{
    makePdf(path("p.pdf"), {1, 2});
    makePdf(path("q.pdf"), {3});
    const QString out = path("q_out.pdf");
    DialogScript script;
    // Both PDFs get a searchable copy: the save for p.pdf is cancelled, the one for q.pdf chosen.
    script.then(DialogScript::pages({QStringLiteral("all"), QStringLiteral("all")}, true))
        .then(DialogScript::saveAs(QString()))
        .then(DialogScript::saveAs(out));
    window->controller()->flows().processFiles({path("missing.png"), path("p.pdf"), path("q.pdf")});
    ASSERT_TRUE(flowEnded(*window));

    // In a batch the save dialog's title names the file it is for.
    EXPECT_EQ(script.fileProposals, QStringList({QStringLiteral("保存可搜索 PDF - p.pdf|") + path("p_ocr.pdf") +
                                                     QStringLiteral("|PDF 文件 (*.pdf)"),
                                                 QStringLiteral("保存可搜索 PDF - q.pdf|") + path("q_ocr.pdf") +
                                                     QStringLiteral("|PDF 文件 (*.pdf)")}));
    EXPECT_EQ(editor(), QStringLiteral("[错误] 无法加载图片: missing.png\n\n=== p.pdf ===\n\n--- 第 1 页 ---\nalpha\n\n"
                                       "--- 第 2 页 ---\nbravo\n\n[PDF] 用户取消保存: p.pdf\n\n=== q.pdf ===\n\n"
                                       "--- 第 1 页 ---\ncharlie\n\n[PDF] 已保存 q_out.pdf (1 页)"));
    EXPECT_TRUE(pdfText(out).contains(QStringLiteral("charlie")));
    EXPECT_EQ(pdfPageSizes(out), QStringList{QStringLiteral("144 x 144")});
    EXPECT_FALSE(QFile::exists(path("p_ocr.pdf")));
    // Errors of the batch are lines in its text, never boxes.
    for (const QString &seen : script.seen)
        EXPECT_FALSE(seen.startsWith(QStringLiteral("警告"))) << seen.toStdString();
}

TEST_F(Flows, SingleFileGoesToItsOwnFlow)
{
    makeImage(path("a.png"), 4);
    {
        DialogScript script;
        // A batch of one image runs the image's own flow, with no heading in the result.
        window->controller()->flows().processFiles({path("a.png")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor() == QStringLiteral("delta"); }, 60000));
        // The missing file gets the image flow's warning box, not a line in a text; the empty list
        // does nothing at all.
        window->controller()->flows().processFiles({path("nothing.png")});
        window->controller()->flows().processFiles({});
        EXPECT_EQ(script.seen, QStringList({QStringLiteral("警告|无法加载图片: ") + path("nothing.png")}));
    }

    makePdf(path("one.pdf"), {2});
    // The image's recognition must have let go of the engine, or the PDF below would meet it still
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->controller()->work().engineIdle(); }, 60000));
    DialogScript pdfScript;
    // A one-file batch of a PDF asks the PDF flow's one-page question, not the batch's page
    // dialog.
    pdfScript.then(DialogScript::press(QStringLiteral("识别")));
    window->controller()->flows().processFiles({path("one.pdf")});
    ASSERT_TRUE(flowEnded(*window));
    EXPECT_EQ(editor(), QStringLiteral("bravo"));
}

}  // namespace
