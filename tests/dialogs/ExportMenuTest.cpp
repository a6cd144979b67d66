// The table preview dialog, the export of the shown result and the result editor's context
// menu: files read back with unzip and openpyxl, the clipboard, the menu driven by keys.
#include "../mainwindow/DialogScript.h"
#include "../mainwindow/PageEngine.h"
#include "../mainwindow/QtPrint.h"
#include "../mainwindow/TestEnv.h"

#include "dialogs/FindReplaceDialog.h"
#include "dialogs/ResultTextMenu.h"
#include "dialogs/TablePreviewDialog.h"
#include "features/AutoSave.h"
#include "features/ResultExport.h"
#include "features/TextTidy.h"
#include "layout/TableText.h"
#include "../mainwindow/TestWindow.h"
#include "../support/FileBytes.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test in this file shares one TestHome, built the first time a test asks for it. Each
// fixture's SetUp calls reset() and then reads root and generation, so no test relies on what an
// earlier one left behind.
TestHome &home()
{
    static TestHome h;
    return h;
}

// The sheet's cells as lines of tab-joined texts, read by openpyxl.
QString xlsxCells(const QString &path)
{
    // Python's openpyxl reads the workbook's active sheet and prints one line per row, with cells
    // joined by tabs and None cells as empty text. The sheet {{a,b},{c,d}} comes back as
    // "a\tb\nc\td". If the script fails or the file is missing, stdout is empty, so the comparison
    // fails instead of the test hanging.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import openpyxl,sys\n"
                            "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                            "for row in ws.iter_rows(values_only=True):\n"
                            "    print('\\t'.join('' if v is None else str(v) for v in row))\n"),
             path});
    // The wait's return value is ignored. On a timeout, whatever output has arrived so far is what
    // gets compared.
    p.waitForFinished(120000);
    // trimmed() drops the final newline that print leaves. It would also drop tabs at the very end
    // of the output.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// unzip -p writes the entry's bytes to stdout, read here as UTF-8. A missing archive or entry
// gives an empty string, so a count of "<w:tc>" would be 0.
QString unzipEntry(const QString &path, const QString &entry)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, entry});
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Returns the first descendant push button whose text matches exactly, including spaces such as
// the one in "导出 CSV", or nullptr when none does. Callers dereference the result directly.
QPushButton *buttonOf(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Each test gets a fresh folder named after the home's generation, so files that an earlier test
// wrote cannot count as "already existing" in a later one.
class Work : public ::testing::Test {
protected:
    void SetUp() override
    {
        home().reset();
        // With generation 3, for example, the folder is <root>/files3. mkpath also creates any
        // missing parents.
        dir = home().root + QStringLiteral("/files%1").arg(home().generation);
        QDir().mkpath(dir);
    }
    // path("t1") gives dir + "/t1", with no suffix added, so the export under test decides the
    // suffix.
    QString path(const QString &name) const { return dir + QLatin1Char('/') + name; }
    QString dir;
};

// --- Table preview ---------------------------------------------------------------------

using TablePreview = Work;

// Rows of lengths 3, 1 and 2 are padded with empty cells to a 3-column rectangle. The text form
// keeps the trailing empty cells, which is why "d\t\t" appears.
TEST_F(TablePreview, RaggedGridFillsTheRectangle)
{
    TablePreviewDialog dialog({{"a", "b", "c"}, {"d"}, {"e", "f"}}, dir);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("表格识别预览"));
    EXPECT_EQ(dialog.size(), QSize(760, 500));
    QTableWidget *table = dialog.table();
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->columnCount(), 3);
    // Editing starts only on a double click or on the platform edit key (F2), not on any key
    // typed.
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    EXPECT_EQ(tableWidgetRows(table), QVector<QStringList>({{"a", "b", "c"}, {"d", "", ""}, {"e", "f", ""}}));
    EXPECT_EQ(tableWidgetText(table), QStringLiteral("a\tb\tc\nd\t\t\ne\tf\t"));

    // Two empty rows still give one column, not zero, so the grid stays two rows by one.
    TablePreviewDialog empty({{}, {}}, dir);
    EXPECT_EQ(empty.table()->columnCount(), 1);
    EXPECT_EQ(empty.table()->rowCount(), 2);
}

TEST_F(TablePreview, EditedCellsAreCopiedAndExported)
{
    TablePreviewDialog dialog({{"name", "qty", "note"}, {"apple", "3", "x|y"}}, dir);
    // The dialog must be shown so that the table and its cell editor can take focus and key
    // events.
    dialog.show();
    QTableWidget *table = dialog.table();
    // An edit as the user makes it: F2 on the cell, type, Return.
    table->setFocus();
    table->setCurrentCell(1, 1);
    // With EditKeyPressed as a trigger, F2 opens the item delegate's QLineEdit inside the
    // viewport, which findChild finds.
    QTest::keyClick(table, Qt::Key_F2);
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Ctrl+A selects the old "3", so the typed "12" replaces it instead of joining it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("12"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the edit from its event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->item(1, 1)->text() == QStringLiteral("12"); }, 60000));

    // The copy uses the edited value. Cells are joined by tabs and rows by a newline, with none
    // after the last row, and the bar is kept as it is.
    buttonOf(&dialog, QStringLiteral("复制表格"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("name\tqty\tnote\napple\t12\tx|y"));

    // The steps are consumed in order, one for each dialog that opens: each export shows a file
    // dialog and then a confirmation box. seen records bare titles and "title|text" entries.
    // fileProposals records "title|proposed path|filters".
    DialogScript script;
    script.then(DialogScript::saveAs(path("t1")))
        .then(DialogScript::press(QStringLiteral("OK")))
        .then(DialogScript::saveAs(path("t2.XLSX")))
        .then(DialogScript::press(QStringLiteral("OK")))
        .then(DialogScript::saveAs(path("t3.docx")))
        .then(DialogScript::press(QStringLiteral("OK")));
    // The assertions below read script right after these calls. They rely on each export's modal
    // dialogs having run before click() returns.
    buttonOf(&dialog, QStringLiteral("导出 CSV"))->click();
    buttonOf(&dialog, QStringLiteral("导出 XLSX"))->click();
    buttonOf(&dialog, QStringLiteral("导出 DOCX"))->click();

    ASSERT_EQ(script.fileProposals.size(), 3);
    // The default name is 表格识别_, eight digits, an underscore, six digits and .csv, placed in the
    // dialog's folder. The filter is the CSV one alone.
    const QRegularExpression proposal(QStringLiteral("^导出 CSV\\|") + QRegularExpression::escape(dir) +
                                      QStringLiteral("/表格识别_\\d{8}_\\d{6}\\.csv\\|CSV/Excel \\(\\*\\.csv\\)$"));
    EXPECT_TRUE(proposal.match(script.fileProposals[0]).hasMatch()) << script.fileProposals[0].toStdString();
    EXPECT_TRUE(script.fileProposals[1].endsWith(QStringLiteral(".xlsx|Excel 表格 (*.xlsx)")));
    EXPECT_TRUE(script.fileProposals[2].startsWith(QStringLiteral("导出 DOCX|")));
    // Each confirmation names the file written, suffix included.
    EXPECT_TRUE(script.seen.contains(QStringLiteral("导出 CSV|已导出。")));
    EXPECT_TRUE(script.seen.contains(QStringLiteral("导出 XLSX|已导出。")));
    EXPECT_TRUE(script.seen.contains(QStringLiteral("导出 DOCX|已导出。")));

    // CSV: the suffix added, UTF-8 without BOM, rows ending in one CR LF each, every cell as
    // it stands, the bar included (as XLSX and DOCX).
    const QByteArray csv = fileBytes(path("t1.csv"));
    // "t1" was given without a suffix and was written as t1.csv. Every field is quoted, and a CR
    // LF separates the two rows, with none after the last row.
    EXPECT_EQ(csv, QByteArray("\"name\",\"qty\",\"note\"\r\n\"apple\",\"12\",\"x|y\""));
    // A doubled CR would mean a line ending had been translated a second time on its way to the
    // file.
    EXPECT_FALSE(csv.contains("\r\r\n"));
    // XLSX and DOCX keep every cell as edited; an upper-case suffix gets no second one.
    EXPECT_FALSE(QFile::exists(path("t2.XLSX.xlsx")));
    EXPECT_EQ(xlsxCells(path("t2.XLSX")), QStringLiteral("name\tqty\tnote\napple\t12\tx|y"));
    const QString document = unzipEntry(path("t3.docx"), QStringLiteral("word/document.xml"));
    // Two rows of three cells give six cells. Counting "<w:tc>" with its closing bracket leaves
    // out "<w:tcPr>".
    EXPECT_EQ(document.count(QStringLiteral("<w:tc>")), 6);
    EXPECT_TRUE(document.contains(QStringLiteral("x|y")));
    // ">12<" means the edited value stands as the whole text of an element, not as part of a
    // longer run.
    EXPECT_TRUE(document.contains(QStringLiteral(">12<")));
}

// Regular files cannot be created under /proc, so both writes fail. The last step's empty saveAs
// stands for cancelling the file dialog.
TEST_F(TablePreview, UnwritableFileIsReportedAndCancelWritesNothing)
{
    TablePreviewDialog dialog({{"a", "b"}, {"c", "d"}}, dir);
    dialog.show();
    DialogScript script;
    script.then(DialogScript::saveAs(QStringLiteral("/proc/karvo-test.csv")))
        .then(DialogScript::press(QStringLiteral("OK")))
        .then(DialogScript::saveAs(QStringLiteral("/proc/karvo-test.docx")))
        .then(DialogScript::press(QStringLiteral("OK")))
        .then(DialogScript::saveAs(QString()));
    dialog.exportCsv();
    dialog.exportDocx();
    dialog.exportXlsx();
    // A cancelled XLSX export leaves only the file dialog's title, with no message after it. The
    // failures do not close the preview.
    EXPECT_EQ(script.seen, QStringList({QStringLiteral("导出 CSV"), QStringLiteral("导出 CSV|无法写入文件。"),
                                        QStringLiteral("导出 DOCX"), QStringLiteral("导出 DOCX|无法写入文件。"),
                                        QStringLiteral("导出 XLSX")}));
    EXPECT_TRUE(dialog.isVisible());
}

// Clicks the message box's button with this standard role or text.
DialogScript::Step answer(QMessageBox::StandardButton standard, const QString &text = QString())
{
    return [standard, text](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box)
            return;
        QAbstractButton *button = box->button(standard);
        for (QAbstractButton *b : box->buttons())
            if (!text.isEmpty() && b->text() == text)
                button = b;
        if (button)
            button->click();
        else
            box->done(QMessageBox::Cancel);
    };
}

TEST_F(TablePreview, AnExistingFileIsReplacedOnlyWhenConfirmedUnderItsOwnName)
{
    TablePreviewDialog dialog({{"a", "b"}, {"c", "d"}}, dir);
    dialog.show();
    // ASSERT inside this lambda ends only the lambda, not the test, when the file cannot be
    // opened.
    auto writeOld = [](const QString &file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's old file");
    };
    writeOld(path("name.xlsx"));
    writeOld(path("表格.v2.xlsx"));

    // A bare name: the question is about "name.xlsx", and "No" writes nothing.
    {
        // After "No", the file dialog opens again, and the empty saveAs cancels it. That is why
        // the step list has three entries.
        DialogScript script;
        script.then(DialogScript::saveAs(path("name")))
            .then(answer(QMessageBox::No))
            .then(DialogScript::saveAs(QString()));
        dialog.exportXlsx();
        EXPECT_TRUE(script.scriptDone());
        // seen[0] is the file dialog's title and seen[1] is the question about replacing the file.
        ASSERT_GE(script.seen.size(), 2);
        EXPECT_TRUE(script.seen[1].contains(QStringLiteral("name.xlsx"))) << script.seen[1].toStdString();
        EXPECT_FALSE(script.seen.contains(QStringLiteral("导出 XLSX|已导出。")));
        EXPECT_EQ(fileBytes(path("name.xlsx")), QByteArray("the user's old file"));
        // Neither the bare name nor the suffixed one gets written.
        EXPECT_FALSE(QFile::exists(path("name")));
    }
    // A name with a dot of its own gets the suffix after the dialog: asked once more.
    {
        DialogScript script;
        // "表格.v2" already has a dot, yet the .xlsx suffix is still added after the file dialog.
        // The existing file is only found under that full name, so the question comes after the
        // dialog.
        script.then(DialogScript::saveAs(path("表格.v2")))
            .then(answer(QMessageBox::NoButton, QStringLiteral("重新选择")))
            .then(DialogScript::saveAs(QString()));
        dialog.exportXlsx();
        EXPECT_TRUE(script.scriptDone());
        EXPECT_TRUE(script.seen.contains(QStringLiteral("导出 XLSX|表格.v2.xlsx 已存在。\n要替换它吗？")))
            << script.seen.join(QStringLiteral(" / ")).toStdString();
        // The dialog asked again, proposing the full name.
        ASSERT_EQ(script.fileProposals.size(), 2);
        // The second file dialog proposes the full name, suffix included, in the same folder.
        EXPECT_TRUE(script.fileProposals[1].startsWith(QStringLiteral("导出 XLSX|") + path("表格.v2.xlsx") + "|"))
            << script.fileProposals[1].toStdString();
        EXPECT_EQ(fileBytes(path("表格.v2.xlsx")), QByteArray("the user's old file"));
    }
    // Confirmed, both are replaced.
    {
        DialogScript script;
        script.then(DialogScript::saveAs(path("name")))
            .then(answer(QMessageBox::Yes))
            .then(DialogScript::press(QStringLiteral("OK")))
            .then(DialogScript::saveAs(path("表格.v2")))
            .then(answer(QMessageBox::NoButton, QStringLiteral("替换")))
            .then(DialogScript::press(QStringLiteral("OK")));
        // The two exports use the six steps in order: the first three for "name", the last three
        // for "表格.v2".
        dialog.exportXlsx();
        dialog.exportXlsx();
        EXPECT_TRUE(script.scriptDone());
        EXPECT_EQ(script.seen.count(QStringLiteral("导出 XLSX|已导出。")), 2)
            << script.seen.join(QStringLiteral(" / ")).toStdString();
        EXPECT_EQ(xlsxCells(path("name.xlsx")), QStringLiteral("a\tb\nc\td"));
        EXPECT_EQ(xlsxCells(path("表格.v2.xlsx")), QStringLiteral("a\tb\nc\td"));
    }
}

TEST_F(TablePreview, TableCaptureOpensThePreview)
{
    // GridEngine's answer for any image is the 2×2 grid checked below. A blank white 400×200 image
    // is enough to start recognition.
    TestWindow window([] { return std::make_shared<GridEngine>(); });
    // Pointing the auto-save folder at the test folder keeps any file the capture writes inside
    // it.
    changeOptions(window.controller(), [&](WindowOptions &o) { o.auto_save_path = dir; });
    window.probe().resultEdit()->setPlainText(QStringLiteral("kept"));
    QVector<QStringList> shown;
    DialogScript script;
    // The step reads the preview's cells and closes it with its own button. Other dialogs pass
    // through untouched.
    script.then([&](QWidget *w) {
        if (auto *d = qobject_cast<TablePreviewDialog *>(w)) {
            shown = tableWidgetRows(d->table());
            buttonOf(d, QStringLiteral("关闭"))->click();
        }
    });
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    // With the flag set to true, recognition opens the preview and leaves the editor's text as it
    // is, as the assertions below check.
    window.controller()->recognition().processImage(QPixmap::fromImage(image), true);
    // Recognition finishes asynchronously, so the preview is waited for instead of expected right
    // away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 60000));
    EXPECT_EQ(shown, QVector<QStringList>({{"h1", "h2"}, {"v1", "v2"}}));
    EXPECT_EQ(window.probe().resultEdit()->toPlainText(), QStringLiteral("kept"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.probe().statusText() == QStringLiteral("表格识别完成"); }, 60000));
}

}  // namespace

namespace {

// --- Export of the result ----------------------------------------------------------------

class Export : public Work {
protected:
    // Each test builds its own window, owned by the fixture and destroyed at teardown. The
    // auto-save folder is moved into the test folder so that default proposals stay inside it.
    void SetUp() override
    {
        Work::SetUp();
        window = std::make_unique<TestWindow>([] { return std::make_shared<PageEngine>(); });
        changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save_path = dir; });
    }
    // Steps accumulate in the caller's script across calls: a file name for the dialog, then OK on
    // the confirmation. The export slot is called by name through the meta-object system, which
    // needs it to be a slot or invokable.
    void exportTo(const QString &file, DialogScript &script)
    {
        script.then(DialogScript::saveAs(file)).then(DialogScript::press(QStringLiteral("OK")));
        QMetaObject::invokeMethod(window.get(), "onExportClicked");
    }
    std::unique_ptr<TestWindow> window;
};

TEST_F(Export, PreferredFormatChoosesProposalAndFilters)
{
    // Only recognised lower-case names are kept. "XLSX" in upper case, "pdf" and an empty setting
    // all fall back to "txt".
    EXPECT_EQ(preferredExportFormat(QStringLiteral("XLSX")), QStringLiteral("txt"));
    EXPECT_EQ(preferredExportFormat(QStringLiteral("pdf")), QStringLiteral("txt"));
    EXPECT_EQ(preferredExportFormat(QString()), QStringLiteral("txt"));
    EXPECT_EQ(preferredExportFormat(QStringLiteral("md")), QStringLiteral("md"));
    // The preferred format's filter leads the list, and the others follow it.
    EXPECT_TRUE(exportFilterList(QStringLiteral("json")).startsWith(QStringLiteral("JSON (*.json);;Excel")));

    window->probe().resultEdit()->setPlainText(QStringLiteral("some result"));
    for (const QString &setting : {QStringLiteral("XLSX"), QStringLiteral("docx")}) {
        changeOptions(window->controller(), [&](WindowOptions &o) { o.default_export_format = setting; });
        DialogScript script;
        script.then(DialogScript::saveAs(QString()));
        QMetaObject::invokeMethod(window.get(), "onExportClicked");
        ASSERT_EQ(script.fileProposals.size(), 1);
        // A proposal splits into the dialog title, the proposed file and the filter list.
        const QStringList parts = script.fileProposals[0].split(QLatin1Char('|'));
        EXPECT_EQ(parts[0], QStringLiteral("导出识别结果"));
        const bool docx = setting == QLatin1String("docx");
        const QString suffix = docx ? QStringLiteral("docx") : QStringLiteral("txt");
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(dir) +
                                       QStringLiteral("/OCR_\\d{8}_\\d{6}\\.") + suffix + QStringLiteral("$"))
                        .match(parts[1])
                        .hasMatch())
            << parts[1].toStdString();
        EXPECT_EQ(parts[2], docx ? QStringLiteral("Word 表格 (*.docx);;Excel 表格 (*.xlsx);;CSV/Excel (*.csv);;"
                                                  "Markdown (*.md);;文本文件 (*.txt);;JSON (*.json)")
                                 : QStringLiteral("文本文件 (*.txt);;Excel 表格 (*.xlsx);;Word 表格 (*.docx);;"
                                                  "Markdown (*.md);;CSV/Excel (*.csv);;JSON (*.json)"));
        // The file dialog was cancelled, so seen holds only its title.
        EXPECT_EQ(script.seen.size(), 1);  // cancelled: no message
    }
}

TEST_F(Export, ProposalsNeverLieInAFolderThatCannotBeWritten)
{
    window->probe().resultEdit()->setPlainText(QStringLiteral("some result"));
    // A folder that is missing, or cannot be written, gives way to the documents folder, or to
    // the home folder while there is none; a missing one is not made for a proposal (the
    // default auto-save folder with auto-save off included).
    struct Case {
        QString setting;
        QString folder;
    };
    const QString documents = home().root + QStringLiteral("/Documents");
    // The first two cases run before Documents exists and fall back to the home root. The last
    // three create Documents first. The case order matters, because Documents is only removed at
    // the end.
    const Case cases[] = {
        {dir + QStringLiteral("/not/yet"), home().root},
        {QStringLiteral("/proc/karvo-saves"), home().root},
        {QString(), documents},
        {dir + QStringLiteral("/not/yet"), documents},
        {QStringLiteral("/proc/karvo-saves"), documents},
    };
    for (const Case &c : cases) {
        if (c.folder == documents)
            QDir().mkpath(documents);
        changeOptions(window->controller(), [&](WindowOptions &o) {
            o.auto_save = false;
            o.auto_save_path = c.setting;
        });
        DialogScript script;
        script.then(DialogScript::saveAs(QString()));
        QMetaObject::invokeMethod(window.get(), "onExportClicked");
        // The preview takes the folder that autoSaveRoot derives from the same setting, so both
        // exports' proposals go through the same fallback.
        TablePreviewDialog preview({{"a", "b"}}, features::autoSaveRoot(c.setting));
        script.then(DialogScript::saveAs(QString()));
        preview.exportCsv();
        // Each case expects two proposals: one from the result export and one from the preview's
        // CSV export.
        ASSERT_EQ(script.fileProposals.size(), 2) << c.setting.toStdString();
        for (const QString &proposal : script.fileProposals) {
            const QString file = proposal.split(QLatin1Char('|')).value(1);
            EXPECT_EQ(QFileInfo(file).absolutePath(), c.folder) << proposal.toStdString();
        }
    }
    // Proposing a missing folder never creates it, and no subfolder appears inside Documents
    // either.
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/not")));
    EXPECT_FALSE(QFileInfo::exists(documents + QStringLiteral("/Karvo历史")));
    // Documents is removed so that later tests again start without it.
    QDir(documents).removeRecursively();
}

TEST_F(Export, NothingToExport)
{
    // The shown result has three blocks, but the editor holds only blanks. The editor's text
    // decides, so there is nothing to export.
    window->controller()->results().showText(QStringLiteral("shown"), std::vector<OcrBlock>(3), QPixmap());
    window->probe().resultEdit()->setPlainText(QStringLiteral("  \n "));
    DialogScript script;
    QMetaObject::invokeMethod(window.get(), "onExportClicked");
    // No file dialog opens, only the message.
    EXPECT_EQ(script.seen, QStringList({QStringLiteral("导出|当前没有可导出的识别结果。")}));
}

TEST_F(Export, TextFormatsFollowTheSuffix)
{
    // The columns are separated by two spaces, and one cell holds double quotes. Each format shows
    // how it treats both.
    const QString text = QStringLiteral("name  qty\n\"apple\"  3\n");
    window->probe().resultEdit()->setPlainText(text);
    DialogScript script;
    exportTo(path("plain"), script);
    exportTo(path("a.txt"), script);
    exportTo(path("b.MD"), script);
    exportTo(path("c.csv"), script);
    exportTo(path("d.json"), script);
    EXPECT_EQ(script.seen.count(QStringLiteral("导出|已导出。")), 5);

    // With no suffix, or with .txt, the editor's text is written unchanged as UTF-8.
    EXPECT_EQ(fileBytes(path("plain")), text.toUtf8());
    EXPECT_EQ(fileBytes(path("a.txt")), text.toUtf8());
    // ".MD" counts as Markdown whatever its case. Runs of two spaces split the cells, and the
    // quotes stay as they are.
    EXPECT_EQ(fileBytes(path("b.MD")), QByteArray("| name | qty |\n| --- | --- |\n| \"apple\" | 3 |"));
    const QByteArray csv = fileBytes(path("c.csv"));
    // Each quote inside a field is doubled, so "apple" with its quotes becomes """apple""" between
    // the field's own quotes.
    EXPECT_EQ(csv, QByteArray("\"name\",\"qty\"\r\n\"\"\"apple\"\"\",\"3\""));

    const QJsonObject json = QJsonDocument::fromJson(fileBytes(path("d.json"))).object();
    EXPECT_EQ(json.value(QStringLiteral("text")).toString(), text);
    // The time is ISO text. The 60-second slack covers a slow machine.
    const QDateTime time = QDateTime::fromString(json.value(QStringLiteral("time")).toString(), Qt::ISODate);
    EXPECT_TRUE(time.isValid());
    EXPECT_LT(qAbs(time.secsTo(QDateTime::currentDateTime())), 60);
    // The output is indented by four spaces. QJsonObject orders keys alphabetically, so "text"
    // comes before "time".
    EXPECT_TRUE(fileBytes(path("d.json")).startsWith("{\n    \"text\""));
}

TEST_F(Export, OfficeFormatsPreferTheRecognisedGrid)
{
    // Boxes of a two-by-two table; the text says something else (the user edited it).
    const char *texts[] = {"h1", "h2", "v1", "v2"};
    std::vector<OcrBlock> blocks;
    for (int i = 0; i < 4; ++i) {
        OcrBlock b;
        b.text = texts[i];
        // Boxes start at (10,10), (210,10), (10,70) and (210,70), each 120×30. The eight numbers
        // give the four corners, clockwise from the top left.
        const int x = 10 + (i % 2) * 200, y = 10 + (i / 2) * 60;
        b.box = {x, y, x + 120, y, x + 120, y + 30, x, y + 30};
        b.end = "\n";
        blocks.push_back(b);
    }
    window->controller()->results().showText(QStringLiteral("h1 h2\nv1 v2"), blocks, QPixmap());
    window->probe().resultEdit()->setPlainText(QStringLiteral("edited  text\nmore  words"));
    DialogScript script;
    exportTo(path("grid.xlsx"), script);
    // The grid from the boxes wins over the edited text.
    EXPECT_EQ(xlsxCells(path("grid.xlsx")), QStringLiteral("h1\th2\nv1\tv2"));

    // Without a grid the text is read as a table; a single line is none.
    window->controller()->results().showText(QStringLiteral("edited  text\nmore  words"), {}, QPixmap());
    window->probe().resultEdit()->setPlainText(QStringLiteral("edited  text\nmore  words"));
    exportTo(path("text.DOCX"), script);
    const QString document = unzipEntry(path("text.DOCX"), QStringLiteral("word/document.xml"));
    EXPECT_TRUE(document.contains(QStringLiteral(">edited<")));
    EXPECT_EQ(document.count(QStringLiteral("<w:tc>")), 4);
    window->probe().resultEdit()->setPlainText(QStringLiteral("just one line"));
    // A single line has no table, so no file is written and a message explains why.
    exportTo(path("none.xlsx"), script);
    EXPECT_FALSE(QFile::exists(path("none.xlsx")));
    // filter("|") keeps only message entries and drops the bare dialog titles.
    EXPECT_EQ(script.seen.filter(QStringLiteral("|")),
              QStringList({QStringLiteral("导出|已导出表格文件。"), QStringLiteral("导出|已导出表格文件。"),
                           QStringLiteral("导出|当前结果没有可还原的表格结构。")}));
}

TEST_F(Export, WriteFailuresAreReported)
{
    window->probe().resultEdit()->setPlainText(QStringLiteral("a  b\nc  d"));
    DialogScript script;
    exportTo(QStringLiteral("/proc/karvo-export.txt"), script);
    exportTo(QStringLiteral("/proc/karvo-export.xlsx"), script);
    // The plain-text write and the table write report their failures with different messages.
    EXPECT_EQ(script.seen.filter(QStringLiteral("|")),
              QStringList({QStringLiteral("导出|无法写入文件。"), QStringLiteral("导出|无法写入表格文件。")}));
}

// --- Result-text menu --------------------------------------------------------------------

class Menu : public Work {
protected:
    void SetUp() override
    {
        Work::SetUp();
        window = std::make_unique<TestWindow>([] { return std::make_shared<PageEngine>(); });
        // The window is shown so that the popup menu and the editor can take keyboard focus.
        window->show();
        editor = window->probe().resultEdit();
    }
    QStringList enabledEntries()
    {
        // The menu is built the same way the context menu is, and it is owned here. Only top-level
        // entries are listed; submenus are not entered.
        std::unique_ptr<QMenu> menu(ResultTextMenu(editor, window.get()).build());
        QStringList out;
        for (QAction *a : menu->actions())
            if (!a->isSeparator() && a->isEnabled())
                out << a->text();
        return out;
    }
    void select(int from, int to)
    {
        // The anchor is set at from and the cursor at to, so to may also be less than from.
        QTextCursor c = editor->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        editor->setTextCursor(c);
    }
    // Opens the menu as the editor's request does and picks entries by keyboard.
    void chooseFromMenu(const QStringList &entryPath)
    {
        // The timer is set before the call because the popup runs its own blocking event loop. The
        // picking happens inside that loop.
        QTimer::singleShot(50, [this, entryPath] { pick(entryPath, 0); });
        QMetaObject::invokeMethod(window.get(), "onResultTextContextMenu", Q_ARG(QPoint, QPoint(5, 5)));
    }
    void pick(const QStringList &entryPath, int level)
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The popup may not be showing yet, so the pick retries every 20 ms until it is.
        if (!menu) {
            QTimer::singleShot(20, [=] { pick(entryPath, level); });
            return;
        }
        for (QAction *a : menu->actions())
            if (a->text() == entryPath[level]) {
                menu->setActiveAction(a);
                if (level + 1 < entryPath.size()) {
                    // Right opens the highlighted submenu. The next level is picked once it has
                    // had 50 ms to show.
                    QTest::keyClick(menu, Qt::Key_Right);
                    QTimer::singleShot(50, [=] { pick(entryPath, level + 1); });
                } else {
                    QTest::keyClick(menu, Qt::Key_Return);
                }
                return;
            }
        // When no entry matches, the menu closes, so its loop returns and the test fails on its
        // wait instead of hanging.
        menu->close();
    }
    std::unique_ptr<TestWindow> window;
    QTextEdit *editor = nullptr;
};

TEST_F(Menu, EnabledEntriesFollowTheEditor)
{
    editor->clear();
    // An empty editor leaves only paste enabled.
    EXPECT_EQ(enabledEntries(), QStringList({QStringLiteral("粘贴")}));
    editor->setPlainText(QStringLiteral("abc"));
    EXPECT_FALSE(enabledEntries().contains(QStringLiteral("复制")));
    EXPECT_TRUE(enabledEntries().contains(QStringLiteral("排版")));
    select(0, 2);
    EXPECT_TRUE(enabledEntries().contains(QStringLiteral("复制")));
    EXPECT_TRUE(enabledEntries().contains(QStringLiteral("剪切")));

    std::unique_ptr<QMenu> menu(ResultTextMenu(editor, window.get()).build());
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    EXPECT_EQ(texts, QStringList({"复制", "复制全部", "剪切", "粘贴", "全选", "查找/替换", "|", "排版", "|",
                                  "复制为 Markdown 表格", "复制为 CSV", "|", "清空"}));
}

TEST_F(Menu, EntriesChosenFromThePopup)
{
    editor->setPlainText(QStringLiteral("a b\n c  d"));
    // Copying everything leaves no selection behind.
    chooseFromMenu({QStringLiteral("复制全部")});
    ASSERT_TRUE(
        QTest::qWaitFor([] { return QApplication::clipboard()->text() == QStringLiteral("a b\n c  d"); }, 60000));
    EXPECT_FALSE(editor->textCursor().hasSelection());

    chooseFromMenu({QStringLiteral("排版"), QStringLiteral("删除空格")});
    // Removing spaces also drops the leading and double spaces: "a b\n c  d" becomes "ab\ncd".
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText() == QStringLiteral("ab\ncd"); }, 60000));

    chooseFromMenu({QStringLiteral("清空")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->toPlainText().isEmpty(); }, 60000));
}

TEST_F(Menu, CleanUpsWorkOnTheSelectionOnly)
{
    editor->setPlainText(QStringLiteral("keep  this\n  one  \n  two  \nkeep  too"));
    ResultTextMenu menu(editor, window.get());
    // From inside line 2 to inside line 3: read with a line feed between the paragraphs.
    select(12, 24);
    EXPECT_EQ(menu.sourceText(), QStringLiteral(" one  \n  two"));
    menu.run(ResultTextMenu::MergeParagraphs);
    // The merge joins the selected lines with one space. The unselected spaces after "two" and the
    // other lines stay as they were.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("keep  this\n one two  \nkeep  too"));

    menu.run(ResultTextMenu::CopyCsv);  // no selection left: the whole text
    // Runs of two spaces split the columns, and the leading space of " one" is dropped.
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("\"keep\",\"this\"\r\n\"one\",\"two\"\r\n\"keep\",\"too\""));
    menu.run(ResultTextMenu::CopyMarkdown);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("| keep | this |\n| --- | --- |\n| one | two |\n| keep | too |"));
    menu.run(ResultTextMenu::TidyTableGaps);
    // Double spaces become tabs, while the single space in "one two" stays.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("keep\tthis\none two\nkeep\ttoo"));
}

TEST_F(Menu, EveryChangeIsOneUndoStep)
{
    const QString before = QStringLiteral("  甲,乙！丙.  \n\n\n\n  丁  戊 | 己  ");
    const ResultTextMenu::Command commands[] = {ResultTextMenu::TrimLines,       ResultTextMenu::RemoveBlankLines,
                                                ResultTextMenu::MergeParagraphs, ResultTextMenu::BreakAtPunctuation,
                                                ResultTextMenu::TidyTableGaps,   ResultTextMenu::ChinesePunctuation,
                                                ResultTextMenu::RemoveSpaces,    ResultTextMenu::Clear};
    // Each command must change the text, and one Ctrl+Z must restore it exactly, so each change is
    // a single edit block.
    for (ResultTextMenu::Command command : commands) {
        editor->setPlainText(before);
        ResultTextMenu(editor, window.get()).run(command);
        ASSERT_NE(editor->toPlainText(), before) << int(command);
        // The editor needs focus for the key click to reach its undo.
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(editor->toPlainText(), before) << int(command);
    }

    // On a selection too, and the rest of the text stays where it was.
    editor->setPlainText(QStringLiteral("甲.\n乙.\n丙."));
    // 0 to 6 covers "甲.\n乙.\n", so the dot after 丙 stays ASCII.
    select(0, 6);
    ResultTextMenu(editor, window.get()).run(ResultTextMenu::ChinesePunctuation);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("甲。\n乙。\n丙."));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("甲.\n乙.\n丙."));

    // Replacing everything from the find/replace dialog.
    editor->setPlainText(QStringLiteral("one two one"));
    FindReplaceDialog dialog(editor, window.get());
    dialog.findEdit()->setText(QStringLiteral("one"));
    dialog.replaceEdit()->setText(QStringLiteral("1"));
    // Replace-all from the dialog is also undone by one Ctrl+Z.
    dialog.replaceAllInEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("1 two 1"));
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("one two one"));
}

TEST_F(Menu, CleanedSelectionKeepsItsLineBreaks)
{
    // A selection dragged to the start of the next line ends with that line's break.
    editor->setPlainText(QStringLiteral("甲 .\n乙\n\n\n\n丙\n丁"));
    select(0, 4);
    ResultTextMenu menu(editor, window.get());
    EXPECT_EQ(menu.sourceText(), QStringLiteral("甲 .\n"));
    menu.run(ResultTextMenu::ChinesePunctuation);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("甲。\n乙\n\n\n\n丙\n丁"));

    // From the end of a line to the start of another.
    const int from = editor->toPlainText().indexOf(QStringLiteral("乙")) + 1;
    select(from, editor->toPlainText().indexOf(QStringLiteral("丙")));
    menu.run(ResultTextMenu::RemoveBlankLines);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("甲。\n乙\n丙\n丁"));
}

TEST_F(Menu, FindAndReplace)
{
    editor->setPlainText(QStringLiteral("Abc abc ABC"));
    FindReplaceDialog dialog(editor, window.get());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("查找/替换"));
    dialog.findEdit()->setText(QStringLiteral("abc"));
    editor->moveCursor(QTextCursor::Start);
    dialog.caseCheck()->setChecked(true);
    // Case matters, so only "abc" at 4 matches.
    dialog.findNextInEditor();
    EXPECT_EQ(editor->textCursor().selectionStart(), 4);
    // Nothing after it: the search starts once more from the top.
    dialog.findNextInEditor();
    EXPECT_EQ(editor->textCursor().selectionStart(), 4);
    dialog.findEdit()->setText(QStringLiteral("zzz"));
    dialog.findNextInEditor();
    // A search that finds nothing clears the selection and puts the cursor at the start.
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(editor->textCursor().position(), 0);

    dialog.findEdit()->setText(QStringLiteral("abc"));
    dialog.replaceEdit()->setText(QStringLiteral("x"));
    dialog.replaceAllInEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Abc x ABC"));
    dialog.caseCheck()->setChecked(false);
    dialog.replaceAllInEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("x x x"));
    // An empty search text replaces nothing.
    dialog.findEdit()->clear();
    dialog.replaceAllInEditor();
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("x x x"));
}

TEST_F(Menu, FindReplaceOpensFromTheMenu)
{
    editor->setPlainText(QStringLiteral("one two one"));
    DialogScript script;
    // The step fills the dialog, replaces everything, and rejects it so that the command returns.
    script.then([](QWidget *w) {
        auto *dialog = qobject_cast<FindReplaceDialog *>(w);
        if (!dialog)
            return;
        dialog->findEdit()->setText(QStringLiteral("one"));
        dialog->replaceEdit()->setText(QStringLiteral("1"));
        buttonOf(dialog, QStringLiteral("全部替换"))->click();
        dialog->reject();
    });
    ResultTextMenu(editor, window.get()).run(ResultTextMenu::FindReplace);
    // Only the find/replace dialog's title is recorded. No message box follows.
    EXPECT_EQ(script.seen, QStringList({QStringLiteral("查找/替换")}));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("1 two 1"));
}

}  // namespace
