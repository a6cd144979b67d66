// The history dialog over a real "history.json" in a private home.
#include "../mainwindow/FakeEngine.h"
#include "../mainwindow/ModalDriver.h"
#include "../mainwindow/QtPrint.h"
#include "../mainwindow/TestEnv.h"
#include "../support/DrawnArrows.h"
#include "../support/FifoWatch.h"
#include "../support/StandInOpener.h"

#include "dialogs/HistoryDialog.h"
#include "dialogs/ThumbnailCache.h"
#include "features/HistoryPaths.h"
#include "features/HistoryStore.h"
#include "features/HistoryWriter.h"
#include "../mainwindow/TestWindow.h"
#include "../support/FileBytes.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace {

// A function-local static, so one TestHome is built on first use and shared by every test in this
// file; SetUp resets it before each test, so no test sees the files of another.
TestHome &home()
{
    static TestHome h;
    return h;
}

// ASSERT_TRUE in a void helper returns only from this helper, so the calling test goes on after a
// failed open; the QFile closes at the end of the scope, so the bytes are on disk before the
// caller reads them.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A fixed day at ten o'clock plus the given seconds, so the time column reads the same on every
// run; at(3) shows as the "...10:00:03" text checked below, and at(0).addSecs(-i) gives ever older
// times.
QDateTime at(int second)
{
    return QDateTime(QDate(2026, 3, 1), QTime(10, 0, second));
}

// Each test gets a fresh home, a "saved" folder under it that the dialogs get as their save root,
// and one HistoryWriter over the history folder; the dialogs are given the writer by reference, so
// it must outlive every dialog a test makes.
class HistoryDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home is reset first, so the history folder and the save root are taken from this
        // test's home rather than the last one's.
        home().reset();
        folder = historyDir();
        root = home().root + QStringLiteral("/saved");
        QDir().mkpath(root);
        writer = std::make_unique<features::HistoryWriter>(folder);
    }
    // Dialogs are locals of the test body and are gone by now, so dropping the writer here never
    // leaves a dialog holding a dead reference.
    void TearDown() override { writer.reset(); }
    // The dialog's writer, and the history once what the dialog has queued is written.
    features::HistoryWriter &history() { return *writer; }
    // The wait lets whatever the dialog queued reach the file first; a fresh HistoryStore then
    // reads that file, so checks never see the history from before the action.
    QJsonArray readHistory()
    {
        writer->waitUntilWritten();
        QJsonArray entries;
        features::HistoryStore().read(entries);
        return entries;
    }
    // Raw bytes after the same wait, for checks on the exact layout of the file rather than its
    // parsed entries.
    QByteArray historyBytes()
    {
        writer->waitUntilWritten();
        return fileBytes(features::HistoryStore().filePath());
    }
    // Entries, newest first as appended: "gamma" (with image and text file), "beta", "alpha".
    void seedThree()
    {
        features::HistoryStore store;
        ASSERT_TRUE(store.append(QStringLiteral("alpha first"), QString(), QString(), at(1)));
        // Beta names an image that does not exist, so its row must show no icon.
        ASSERT_TRUE(
            store.append(QStringLiteral("Beta second"), QStringLiteral("/nonexistent/x.png"), QString(), at(2)));
        // Gamma gets a real 100 x 50 picture and a text file, so one row exercises both the
        // thumbnail and the copy from a saved file.
        imagePath = root + QStringLiteral("/g.png");
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(imagePath));
        textPath = root + QStringLiteral("/g.txt");
        writeFile(textPath, "gamma from file\n");
        ASSERT_TRUE(store.append(QStringLiteral("gamma third"), imagePath, textPath, at(3)));
    }
    // Finds the row by its exact text in column 3; rows are rebuilt after most actions, so tests
    // look them up again instead of keeping an index. Gives -1 when no row matches.
    int rowOf(HistoryDialog &dialog, const QString &preview)
    {
        for (int r = 0; r < dialog.historyTable()->rowCount(); ++r)
            if (dialog.historyTable()->item(r, 3)->text() == preview)
                return r;
        return -1;
    }
    // folder is the history folder the writer uses, root the save folder handed to the dialogs;
    // imagePath and textPath are only set by seedThree.
    QString folder, root, imagePath, textPath;
    std::unique_ptr<features::HistoryWriter> writer;
};

// Newest first: gamma lands in row 0 and alpha in row 2. Column 0 holds the icon, 1 the star, 2
// the time, 3 the preview and 4 the text file path.
TEST_F(HistoryDialogTest, ShowsEntriesWithColumnsAndHiddenData)
{
    seedThree();
    HistoryDialog dialog(nullptr, root, history());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("识别历史"));
    QTableWidget *table = dialog.historyTable();
    ASSERT_EQ(table->rowCount(), 3);
    ASSERT_EQ(table->columnCount(), 5);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("预览"));
    EXPECT_EQ(table->horizontalHeaderItem(4)->text(), QStringLiteral("文本文件"));
    EXPECT_EQ(table->item(0, 3)->text(), QStringLiteral("gamma third"));
    EXPECT_EQ(table->item(0, 2)->text(), QStringLiteral("2026-03-01 10:00:03"));
    EXPECT_EQ(table->item(0, 4)->text(), textPath);
    // A loadable image: its icon comes once the thumbnail is made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !table->item(0, 0)->icon().isNull(); }, 60000));
    EXPECT_TRUE(table->item(1, 0)->icon().isNull());  // an image that is gone
    EXPECT_TRUE(table->item(2, 0)->icon().isNull());  // no image
    EXPECT_EQ(table->item(2, 3)->text(), QStringLiteral("alpha first"));
    // Alpha was appended first, and each append goes in front, so it sits at position 2 of the
    // file.
    EXPECT_EQ(table->item(2, 2)->data(HistoryDialog::kPositionRole).toInt(), 2);
    EXPECT_EQ(table->item(2, 0)->data(HistoryDialog::kContentRole).toString(), QStringLiteral("alpha first"));
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 56);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // No row is current when the dialog opens, so actions have nothing to act on until one is
    // chosen.
    EXPECT_EQ(dialog.currentHistoryIndex(), -1);
}

TEST_F(HistoryDialogTest, SearchFiltersPreviewIgnoringCaseAndBlanks)
{
    seedThree();
    features::HistoryStore store;
    // The word sits beyond the first 120 characters: the search does not see it.
    ASSERT_TRUE(store.append(QString(130, QLatin1Char('x')) + QStringLiteral("needle"), QString(), QString(), at(4)));
    HistoryDialog dialog(nullptr, root, history());
    struct Case {
        const char *filter;
        int rows;
    };
    for (const Case &c :
         {Case{"", 4}, Case{"BETA", 1}, Case{"  second  ", 1}, Case{"needle", 0}, Case{"IR", 2}, Case{"zzz", 0}}) {
        dialog.searchEdit()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(dialog.historyTable()->rowCount(), c.rows) << c.filter;
    }
    dialog.searchEdit()->setText(QStringLiteral("beta"));
    // Positions stay those of the file, not of the filtered table.
    EXPECT_EQ(dialog.historyTable()->item(0, 2)->data(HistoryDialog::kPositionRole).toInt(), 2);
}

TEST_F(HistoryDialogTest, FavoriteTogglesAndStarFollows)
{
    seedThree();
    HistoryDialog dialog(nullptr, root, history());
    dialog.historyTable()->setCurrentCell(rowOf(dialog, QStringLiteral("Beta second")), 3);
    dialog.toggleFavorite();
    // In file order gamma is 0, beta 1 and alpha 2, so index 1 is the entry just starred.
    EXPECT_TRUE(readHistory().at(1).toObject().value(QStringLiteral("favorite")).toBool());
    EXPECT_EQ(dialog.historyTable()->item(rowOf(dialog, QStringLiteral("Beta second")), 1)->text(),
              QStringLiteral("★"));
    EXPECT_EQ(dialog.currentHistoryIndex(), -1);  // the refill loses the current row
    // The row is found again because the table was refilled and the current row was lost.
    dialog.historyTable()->setCurrentCell(rowOf(dialog, QStringLiteral("Beta second")), 3);
    dialog.toggleFavorite();
    EXPECT_FALSE(readHistory().at(1).toObject().value(QStringLiteral("favorite")).toBool());
    EXPECT_EQ(dialog.historyTable()->item(rowOf(dialog, QStringLiteral("Beta second")), 1)->text(), QString());
    // The file is still the indented array of six-member objects.
    EXPECT_TRUE(historyBytes().startsWith("[\n    {\n"));
    EXPECT_EQ(readHistory().at(1).toObject().size(), 6);
}

TEST_F(HistoryDialogTest, ActionsFollowTheShownEntryWhenNewOnesArrive)
{
    seedThree();
    HistoryDialog dialog(nullptr, root, history());
    dialog.historyTable()->setCurrentCell(rowOf(dialog, QStringLiteral("Beta second")), 0);
    // Position 1 is beta before anything else changes the file.
    ASSERT_EQ(dialog.currentHistoryIndex(), 1);
    // A background recognition appends meanwhile: "Beta second" is now at position 2.
    ASSERT_TRUE(features::HistoryStore().append(QStringLiteral("delta new"), QString(), QString(), at(5)));
    // The result below keeps gamma and drops beta, so the delete found the shown entry rather than
    // trusting its old position.
    dialog.deleteSelected();
    QStringList contents;
    for (const QJsonValue &v : readHistory())
        contents << v.toObject().value(QStringLiteral("content")).toString();
    EXPECT_EQ(contents,
              (QStringList{QStringLiteral("delta new"), QStringLiteral("gamma third"), QStringLiteral("alpha first")}));
    EXPECT_EQ(dialog.historyTable()->rowCount(), 3);

    // An entry removed by someone else is left alone; nothing else is touched.
    dialog.historyTable()->setCurrentCell(rowOf(dialog, QStringLiteral("alpha first")), 0);
    // Alpha is removed behind the dialog's back while its row is still current.
    QJsonArray entries = readHistory();
    entries.removeAt(2);
    ASSERT_TRUE(features::HistoryStore().write(entries));
    // With its entry gone, the toggle must star nothing; the size check confirms nothing else was
    // deleted either.
    dialog.toggleFavorite();
    for (const QJsonValue &v : readHistory())
        EXPECT_FALSE(v.toObject().value(QStringLiteral("favorite")).toBool());
    EXPECT_EQ(readHistory().size(), 2);
}

TEST_F(HistoryDialogTest, CopyPrefersTheSavedTextFile)
{
    seedThree();
    HistoryDialog dialog(nullptr, root, history());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // With no current row the clipboard keeps what it had.
    dialog.copySelected();  // no current row
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    dialog.historyTable()->setCurrentCell(rowOf(dialog, QStringLiteral("gamma third")), 0);
    dialog.copySelected();
    // The saved text file is copied as it is, trailing newline included.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("gamma from file\n"));
    QFile::remove(textPath);
    dialog.copySelected();
    // Once the file is gone the copy falls back to the entry's own content.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("gamma third"));
}

TEST_F(HistoryDialogTest, ExportWritesTheFormatOfTheTypedSuffix)
{
    features::HistoryStore store;
    // Columns split by runs of spaces, one record per line, so every export format below has a
    // table to work from.
    ASSERT_TRUE(store.append(QStringLiteral("name  age\nann  30\nbob  41"), QString(), QString(), at(1)));
    HistoryDialog dialog(nullptr, root, history());
    QString proposed, target;
    int asked = 0;
    // The real file dialog is replaced: the test sees the caption, proposal and filter, and the
    // returned target is the answer; an empty target is a cancelled chooser.
    dialog.setSaveFileChooser([&](QWidget *, const QString &caption, const QString &p, const QString &filter) {
        EXPECT_EQ(caption, QStringLiteral("导出历史记录"));
        EXPECT_EQ(filter, QStringLiteral("文本文件 (*.txt);;Markdown (*.md);;CSV/Excel (*.csv)"));
        proposed = p;
        ++asked;
        return target;
    });
    dialog.historyTable()->setCurrentCell(0, 0);
    ModalDriver driver;

    // An upper-case suffix still selects CSV: each cell is quoted, rows end with CRLF, and the
    // last row has no line end.
    target = root + QStringLiteral("/out.CSV");
    dialog.exportSelected();
    EXPECT_EQ(fileBytes(target), QByteArray("\"name\",\"age\"\r\n\"ann\",\"30\"\r\n\"bob\",\"41\""));
    // The proposal is a name under the save root ending in .txt, whatever suffix was typed
    // afterwards.
    EXPECT_TRUE(proposed.startsWith(root + QStringLiteral("/历史记录_"))) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".txt")));

    target = root + QStringLiteral("/out.md");
    dialog.exportSelected();
    // The .md target gives a pipe table with a separator row under the header.
    EXPECT_EQ(fileBytes(target), QByteArray("| name | age |\n| --- | --- |\n| ann | 30 |\n| bob | 41 |"));

    target = root + QStringLiteral("/out.data");
    dialog.exportSelected();
    // An unknown suffix writes the content unchanged.
    EXPECT_EQ(fileBytes(target), QByteArray("name  age\nann  30\nbob  41"));

    // A written file is the whole answer: no box. One that could not be written says so.
    EXPECT_TRUE(driver.seen.isEmpty()) << driver.seen.join('|').toStdString();
    // A file under /proc cannot be written, so the one box below is expected; the driver records
    // each box as title, a bar, then text.
    target = QStringLiteral("/proc/karvo-history.txt");
    driver.ok();
    dialog.exportSelected();
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("导出历史记录|无法写入文件：\n/proc/karvo-history.txt")});

    // A cancelled chooser writes nothing, not even under the name it proposed, says nothing,
    // and the files written before stay as they are.
    const QStringList before = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    target.clear();
    dialog.exportSelected();
    // Five calls: the CSV, Markdown, unknown-suffix, /proc and cancelled exports each asked once.
    EXPECT_EQ(asked, 5);
    EXPECT_FALSE(QFile::exists(proposed)) << proposed.toStdString();
    EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(fileBytes(root + QStringLiteral("/out.data")), QByteArray("name  age\nann  30\nbob  41"));
    EXPECT_TRUE(driver.idle());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HistoryDialogTest, ExportNeverProposesAFolderThatCannotBeWritten)
{
    features::HistoryStore store;
    ASSERT_TRUE(store.append(QStringLiteral("some text"), QString(), QString(), at(1)));
    // No documents folder in the private home: the home folder it is.
    HistoryDialog dialog(nullptr, QStringLiteral("/proc/karvo-saves"), history());
    QString proposed;
    dialog.setSaveFileChooser([&](QWidget *, const QString &, const QString &p, const QString &) {
        proposed = p;
        return QString();
    });
    dialog.historyTable()->setCurrentCell(0, 0);
    dialog.exportSelected();
    // The proposal falls back to the private home itself.
    EXPECT_TRUE(proposed.startsWith(home().root + QStringLiteral("/历史记录_"))) << proposed.toStdString();
    EXPECT_TRUE(proposed.endsWith(QStringLiteral(".txt")));
}

TEST_F(HistoryDialogTest, ClearAsksFirstAndLeavesAnEmptyArray)
{
    seedThree();
    const QByteArray before = historyBytes();
    HistoryDialog dialog(nullptr, root, history());
    ModalDriver driver;
    // Cancelling the first question must leave the file byte for byte as it was.
    driver.press(QStringLiteral("取消"));
    dialog.clearHistory();
    EXPECT_EQ(historyBytes(), before);
    driver.press(QStringLiteral("确定"));
    dialog.clearHistory();
    // Clearing writes the bare two bytes of an empty array, without the indentation of a full
    // file.
    EXPECT_EQ(historyBytes(), QByteArray("[]"));
    EXPECT_EQ(dialog.historyTable()->rowCount(), 0);
    // Both attempts asked the same question, one box each.
    EXPECT_EQ(driver.seen, (QStringList{QStringLiteral("清空历史|确定删除全部识别历史吗？"),
                                        QStringLiteral("清空历史|确定删除全部识别历史吗？")}));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HistoryDialogTest, WithoutAFileNothingBreaks)
{
    HistoryDialog dialog(nullptr, root, history());
    EXPECT_EQ(dialog.historyTable()->rowCount(), 0);
    dialog.toggleFavorite();
    dialog.deleteSelected();
    dialog.copySelected();
    dialog.exportSelected();
    // None of these actions with nothing to act on created the history file.
    EXPECT_FALSE(QFile::exists(features::HistoryStore().filePath()));

    // The folder is made on first use and handed to the desktop; nothing to say.
    StandInOpener opener;
    // The answer arrives as a signal, since opening the folder finishes later than the call.
    QSignalSpy answered(&dialog, &HistoryDialog::folderOpenAnswered);
    ModalDriver driver;
    dialog.openFolder();
    // The size check covers an answer already sent before the wait starts.
    ASSERT_TRUE(answered.size() == 1 || answered.wait(60000));
    EXPECT_TRUE(answered.first().first().toBool());
    // Exactly one request, for the history folder, which had to be made first since no file
    // existed yet.
    EXPECT_EQ(opener.requests(), QStringList{folder});
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(driver.seen.isEmpty());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST_F(HistoryDialogTest, OpeningTheFolderSaysWhyItCannot)
{
    const QString file = home().root + QStringLiteral("/plain-file");
    writeFile(file, "x");
    // A path under a plain file can never be made, so that folder cannot come to exist.
    const QString unmakeable = file + QStringLiteral("/history");
    const QString noMethod = QStringLiteral("xdg-open: no method available for opening '%1'").arg(folder);
    struct Case {
        const char *name;
        QString where;
        int exitCode;  // the stand-in's answer; -1: no opener at all
        QString reason;
    };
    const Case cases[] = {
        {"no opener", folder, -1, QStringLiteral("没有找到打开程序 xdg-open（由 xdg-utils 提供）。")},
        {"no handler", folder, 3, QStringLiteral("桌面没有可以打开它的程序。\n") + noMethod},
        {"folder gone", unmakeable, 0, QStringLiteral("目录不存在。")},
    };
    for (const Case &c : cases) {
        StandInOpener opener;
        if (c.exitCode < 0)
            opener.remove();
        else
            opener.answer(c.exitCode, c.exitCode ? noMethod : QString());
        // A writer over the case's folder, so the dialog opens that folder instead of the
        // fixture's.
        features::HistoryWriter elsewhere(c.where);
        HistoryDialog dialog(nullptr, root, elsewhere);
        QSignalSpy answered(&dialog, &HistoryDialog::folderOpenAnswered);
        ModalDriver driver;
        driver.ok();
        dialog.openFolder();
        ASSERT_TRUE(answered.size() == 1 || answered.wait(60000)) << c.name;
        // The first argument of the signal is false on every failure.
        EXPECT_FALSE(answered.first().first().toBool()) << c.name;
        EXPECT_EQ(driver.seen,
                  QStringList{QStringLiteral("打开目录|无法打开目录：\n") + c.where + QLatin1Char('\n') + c.reason})
            << c.name;
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
    }
}

TEST_F(HistoryDialogTest, BrokenFileReadsEmptyAndIsKept)
{
    const QString file = features::HistoryStore().filePath();
    QDir().mkpath(folder);
    // A JSON object, not an array: the dialog must read it as an empty history.
    writeFile(file, "{\"not\": \"an array\"}");
    HistoryDialog dialog(nullptr, root, history());
    EXPECT_EQ(dialog.historyTable()->rowCount(), 0);
    dialog.deleteSelected();
    // Delete with no rows touches nothing, so the broken file stays as it was.
    EXPECT_EQ(fileBytes(file), QByteArray("{\"not\": \"an array\"}"));
}

TEST_F(HistoryDialogTest, FileDialogsOpenedFromItShowTheirArrows)
{
    // The export's file dialog is a child of the history dialog and takes its style sheet.
    HistoryDialog dialog(nullptr, root, history());
    // A child of the dialog, so it takes the dialog's style sheet; the non-native option makes it
    // a Qt widget dialog whose combos can be inspected, and the resize lays them out.
    QFileDialog files(&dialog, QStringLiteral("导出历史记录"), root,
                      QStringLiteral("文本文件 (*.txt);;Markdown (*.md)"));
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.resize(700, 450);
    const QList<QComboBox *> combos = files.findChildren<QComboBox *>();
    ASSERT_FALSE(combos.isEmpty());
    for (QComboBox *combo : combos)
        EXPECT_TRUE(drawnarrows::comboShowsArrow(combo)) << qPrintable(combo->objectName());
}

TEST_F(HistoryDialogTest, HistoryButtonOpensTheDialogOnTheWindow)
{
    seedThree();
    FakeEngineLog log;
    // The factory makes each engine share one log, so the window runs without a real engine.
    TestWindow window([&log] { return std::make_shared<FakeEngine>(log); });
    ModalDriver driver;
    int rows = -1;
    QString title;
    // Runs on the modal history dialog while it is open: checks its parent and row count, then
    // presses the close button so click() below returns.
    driver.then([&](QWidget *w) {
        title = w->windowTitle();
        EXPECT_EQ(w->parentWidget(), &window);
        if (auto *table = w->findChild<QTableWidget *>())
            rows = table->rowCount();
        for (QPushButton *button : w->findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("关闭"))
                button->click();
    });
    window.probe().historyButton()->click();
    EXPECT_EQ(title, QStringLiteral("识别历史"));
    EXPECT_EQ(rows, 3);
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
}

TEST(ThumbnailCache, FitsThePictureIntoTheIconKeepingItsShape)
{
    QTemporaryDir dir;
    const auto picture = [&](const QString &name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    };
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    // A FIFO with a picture's name: opening it for reading would block until some writer appeared.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString svg = dir.filePath(QStringLiteral("drawing.svg"));
    writeFile(svg,
              "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'><rect width='100' height='50'/></svg>");
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    // A valid PNG signature followed by junk, so decoding must fail.
    writeFile(broken, "\x89PNG\r\n\x1a\nnot a picture");
    struct Case {
        QString path;
        QSize thumbnail;  // 0 x 0: no thumbnail
    };
    // The icon box is 54 x 42 (the exact case). Scale is the smaller ratio: 100 x 50 gives 0.54,
    // so 54 x 27; 50 x 100 gives 0.42, so 21 x 42; 20 x 10 is enlarged by 2.7 to 54 x 27; 1920 x
    // 1080 gives 0.028125, so 54 x 30.
    const Case cases[] = {
        {picture(QStringLiteral("wide.png"), QSize(100, 50)), QSize(54, 27)},
        {picture(QStringLiteral("tall.png"), QSize(50, 100)), QSize(21, 42)},
        {picture(QStringLiteral("exact.jpg"), QSize(54, 42)), QSize(54, 42)},
        {picture(QStringLiteral("small.bmp"), QSize(20, 10)), QSize(54, 27)},
        {picture(QStringLiteral("screen.png"), QSize(1920, 1080)), QSize(54, 30)},
        {dir.filePath(QStringLiteral("missing.png")), QSize(0, 0)},
        {dir.path(), QSize(0, 0)},
        {broken, QSize(0, 0)},
        {svg, QSize(0, 0)},   // drawings may name other files; never opened
        {fifo, QSize(0, 0)},  // would keep the thread waiting for a writer
    };
    // The watch records whether anything opened or blocked on the FIFO, checked after all cases.
    FifoWatch watch(fifo);
    ASSERT_FALSE(watch.broken());
    for (const Case &c : cases) {
        const QImage thumbnail = ThumbnailCache::makeThumbnail(c.path);
        EXPECT_EQ(thumbnail.size(), c.thumbnail) << qPrintable(c.path);
        if (thumbnail.isNull())
            continue;
        // JPEG is near, not exact.
        const QColor centre = thumbnail.pixelColor(thumbnail.width() / 2, thumbnail.height() / 2);
        const QColor cyan(Qt::darkCyan);
        EXPECT_LE(qAbs(centre.red() - cyan.red()) + qAbs(centre.green() - cyan.green()) +
                      qAbs(centre.blue() - cyan.blue()),
                  12)
            << qPrintable(c.path);
    }
    EXPECT_FALSE(watch.read()) << "the FIFO was read";
    EXPECT_FALSE(watch.waited()) << "a thread waited on the FIFO";
}

// The thumbnails are made off the GUI thread: each row's icon comes once its picture's is
// made, and a cache that outlives the dialog has them at hand the next time.
TEST_F(HistoryDialogTest, ThumbnailsComeOnceMadeAndAreKeptForTheNextOpening)
{
    features::HistoryStore store;
    const QString wide = root + QStringLiteral("/wide.png");
    QImage red(100, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(wide));
    const QString fifo = root + QStringLiteral("/fifo.png");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FifoWatch watch(fifo);
    ASSERT_FALSE(watch.broken());
    // Newest first: two entries share a picture; a FIFO and a missing file have none to show;
    // 40 more rows than the dialog shows at once.
    for (int i = 0; i < 40; ++i) {
        const QString path = root + QStringLiteral("/old%1.png").arg(i);
        QImage image(60, 60, QImage::Format_RGB32);
        image.fill(Qt::green);
        ASSERT_TRUE(image.save(path));
        ASSERT_TRUE(store.append(QStringLiteral("old %1").arg(i), path, QString(), at(0).addSecs(-i)));
    }
    ASSERT_TRUE(store.append(QStringLiteral("missing"), root + QStringLiteral("/gone.png"), QString(), at(1)));
    ASSERT_TRUE(store.append(QStringLiteral("fifo"), fifo, QString(), at(2)));
    ASSERT_TRUE(store.append(QStringLiteral("wide again"), wide, QString(), at(3)));
    ASSERT_TRUE(store.append(QStringLiteral("wide"), wide, QString(), at(4)));

    const auto shownIcon = [](QTableWidget *table, int row) {
        // The icon rendered at the thumbnail size, so its size and pixels can be compared.
        return table->item(row, 0)->icon().pixmap(ThumbnailCache::thumbnailSize()).toImage();
    };
    // The cache outlives the first dialog's scope so the second opening can reuse it.
    ThumbnailCache cache;
    {
        HistoryDialog dialog(nullptr, root, history(), &cache);
        QTableWidget *table = dialog.historyTable();
        ASSERT_EQ(table->rowCount(), 44);
        const auto allIcons = [&] {
            for (int row = 0; row < table->rowCount(); ++row)
                if (row != 2 && row != 3 && table->item(row, 0)->icon().isNull())
                    return false;
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(allIcons, 60000));
        for (int row : {0, 1}) {
            const QImage icon = shownIcon(table, row);
            EXPECT_EQ(icon.size(), QSize(54, 27)) << row;
            // 27, 13 is the middle of a 54 x 27 thumbnail.
            EXPECT_EQ(icon.pixelColor(27, 13), QColor(Qt::red)) << row;
        }
        // Row 43 is the oldest entry, whose picture is green.
        EXPECT_EQ(shownIcon(table, 43).pixelColor(20, 20), QColor(Qt::green));
        EXPECT_TRUE(table->item(2, 0)->icon().isNull());
        EXPECT_TRUE(table->item(3, 0)->icon().isNull());

        // A refill while thumbnails are on their way (the picture changed, so it is made
        // anew) still gives the rows their icons.
        QImage tall(50, 100, QImage::Format_RGB32);
        tall.fill(Qt::blue);
        // Overwriting the picture with a blue 50 x 100 one means the cached wide thumbnail no
        // longer fits and must be made anew as 21 x 42.
        ASSERT_TRUE(tall.save(wide));
        // The filter ignores case, leaving the two rows that share the picture; both must get the
        // new thumbnail after the refill.
        dialog.searchEdit()->setText(QStringLiteral("WIDE"));
        ASSERT_EQ(table->rowCount(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shownIcon(table, 0).size() == QSize(21, 42); }, 60000));
        EXPECT_EQ(shownIcon(table, 0).pixelColor(10, 21), QColor(Qt::blue));
        EXPECT_EQ(shownIcon(table, 1).size(), QSize(21, 42));
    }
    // The next opening finds every thumbnail made: the icons are there at once.
    HistoryDialog again(nullptr, root, history(), &cache);
    QTableWidget *table = again.historyTable();
    for (int row : {0, 1, 4, 20, 43})
        EXPECT_FALSE(table->item(row, 0)->icon().isNull()) << row;
    // Row 0 shows the remade tall thumbnail, not the first wide one.
    EXPECT_EQ(shownIcon(table, 0).size(), QSize(21, 42));
    EXPECT_FALSE(watch.read()) << "the FIFO was read";
    EXPECT_FALSE(watch.waited()) << "a thread waited on the FIFO";
}

}  // namespace
