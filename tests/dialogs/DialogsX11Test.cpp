// The table preview, the result editor's menu and the history dialog on a real X server,
// driven by pointer and keys through XTest: a cell emptied by hand keeps its column in the
// CSV (read back by Python's csv module), the punctuation fix chosen from the popup leaves
// addresses and file names alone, and "打开目录" on a desktop without a handler says why.
// Screenshots go to the build folder.
#include "../capture/XInput.h"
#include "../mainwindow/FakeEngine.h"
#include "../mainwindow/ModalDriver.h"
#include "../mainwindow/QtPrint.h"
#include "../mainwindow/TestEnv.h"
#include "../support/StandInOpener.h"

#include "dialogs/HistoryDialog.h"
#include "features/HistoryWriter.h"
#include "dialogs/TablePreviewDialog.h"
#include "../mainwindow/TestWindow.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

using namespace xinput;

namespace {

TestHome &home()
{
    static TestHome h;
    return h;
}

QPushButton *buttonOf(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// What the X server shows of a top-level window, frame included, once it shows more than
// one colour (a window just mapped may not be painted yet).
void saveScreenOf(QWidget *window, const char *name)
{
    const QString path = QStringLiteral(KARVO_BINARY_DIR "/") + QLatin1String(name);
    QImage shot;
    const bool painted = waitFor([&] {
        const QRect frame = shownFrame(window);
        shot = QGuiApplication::primaryScreen()
                   ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                   .toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != shot.pixel(0, 0))
                    return true;
        return false;
    });
    EXPECT_TRUE(painted) << name;
    EXPECT_TRUE(shot.save(path));
    std::printf("screenshot: %s\n", qPrintable(path));
}

// The rows of a CSV file as Python's csv module reads them.
QJsonArray csvRows(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,json,sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n"),
                  path});
    python.waitForFinished(60000);
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// Notes a message box as "title|text" in seen, takes its screenshot when named, and answers
// it with the Return key.
ModalDriver::Handler answerBoxWithReturn(QString *seen, const char *screenshot = nullptr)
{
    return [seen, screenshot](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        ASSERT_NE(box, nullptr) << w->metaObject()->className();
        ASSERT_TRUE(waitForFocus(box));
        *seen = box->windowTitle() + QLatin1Char('|') + box->text();
        if (screenshot)
            saveScreenOf(box, screenshot);
        key(QStringLiteral("Return"));
    };
}

void showActive(QWidget *window)
{
    window->move(60, 60);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(waitForFocus(window));
}

TEST(TablePreviewX11, ACellEmptiedByHandKeepsItsColumnInTheCsv)
{
    QTemporaryDir dir;
    TablePreviewDialog dialog({{"名称", "数量", "价格"}, {"香蕉", "2", "10.25"}, {"苹果", "3", "a  b|c"}}, dir.path());
    showActive(&dialog);
    QTableWidget *table = dialog.table();

    // Empty 香蕉's 数量 as the user does: double-click, select all, delete, Return.
    doubleClick(screenPoint(table->viewport(), table->visualItemRect(table->item(1, 1)).center()));
    // The view deletes its editor once the edit is committed: hold it by a guarded pointer.
    QPointer<QLineEdit> editor;
    ASSERT_TRUE(waitFor([&] {
        editor = table->viewport()->findChild<QLineEdit *>();
        return editor && editor->isVisible() && editor->hasFocus();
    }));
    key(QStringLiteral("ctrl+a"));
    key(QStringLiteral("BackSpace"));
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitFor([&] { return table->item(1, 1)->text().isEmpty() && (!editor || !editor->isVisible()); }));
    saveScreenOf(&dialog, "table_preview_emptied_cell.png");

    // 导出 CSV: the name typed into the file dialog, then the confirmation answered.
    const QString file = dir.filePath(QStringLiteral("preview.csv"));
    QString confirmation;
    ModalDriver driver;
    driver.then([&](QWidget *w) {
        auto *files = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(files, nullptr) << w->metaObject()->className();
        ASSERT_TRUE(waitForFocus(files));
        auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(waitFor([&] { return name->hasFocus(); }));
        key(QStringLiteral("ctrl+a"));
        run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), file});
        ASSERT_TRUE(waitFor([&] { return name->text() == file; }));
        key(QStringLiteral("Return"));
    });
    driver.then(answerBoxWithReturn(&confirmation));
    click(screenCentre(buttonOf(&dialog, QStringLiteral("导出 CSV"))));
    ASSERT_TRUE(waitFor([&] { return driver.idle() && !QApplication::activeModalWidget(); }));
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
    EXPECT_EQ(confirmation, QStringLiteral("导出 CSV|已导出。"));

    // Three fields in every row, the empty one in its place; a bar or two blanks split nothing.
    const QJsonArray expected =
        QJsonDocument::fromJson(u8R"([["名称","数量","价格"],["香蕉","","10.25"],["苹果","3","a  b|c"]])").array();
    const QJsonArray read = csvRows(file);
    EXPECT_EQ(read, expected) << QJsonDocument(read).toJson(QJsonDocument::Compact).toStdString();
}

// Clicks the entries of a popup menu, level by level, as each level shows.
class MenuClicker {
public:
    explicit MenuClicker(QStringList entries) : path(std::move(entries))
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    bool done() const { return path.isEmpty(); }

private:
    void poll()
    {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (path.isEmpty() || !menu || menu == last || !menu->isVisible())
            return;
        for (QAction *action : menu->actions()) {
            if (action->text() != path.first())
                continue;
            last = menu;
            path.removeFirst();
            timer.stop();
            // The click opens a submenu or runs the command; either may not return at once.
            QTimer::singleShot(0, [this, menu, action] {
                click(screenPoint(menu, menu->actionGeometry(action).center()));
                timer.start();
            });
            return;
        }
    }
    QStringList path;
    QTimer timer;
    QMenu *last = nullptr;
};

TEST(ResultMenuX11, PunctuationFixChosenFromThePopupLeavesAddressesAndFileNames)
{
    home().reset();
    FakeEngineLog log;
    TestWindow window([&log] { return std::make_shared<FakeEngine>(log); });
    showActive(&window);
    QTextEdit *editor = window.probe().resultEdit();
    editor->setPlainText(QStringLiteral("  参见https://example.org/wiki/中文.html,附件报告.docx.\n"));
    saveScreenOf(&window, "punctuation_fix_before.png");

    MenuClicker clicker({QStringLiteral("排版"), QStringLiteral("中文标点修正")});
    click(screenPoint(editor->viewport(), QPoint(40, 10)), 3);
    ASSERT_TRUE(waitFor([&] { return clicker.done() && !QApplication::activePopupWidget(); }));
    ASSERT_TRUE(waitFor([&] {
        return editor->toPlainText() != QStringLiteral("  参见https://example.org/wiki/中文.html,附件报告.docx.\n");
    }));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("  参见https://example.org/wiki/中文.html，附件报告.docx。\n"));
    saveScreenOf(&window, "punctuation_fix_after.png");
}

TEST(HistoryX11, OpenFolderWithoutAHandlerSaysWhy)
{
    home().reset();
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("历史"));
    const QString noMethod = QStringLiteral("xdg-open: no method available for opening '%1'").arg(folder);
    StandInOpener opener;
    opener.answer(3, QStringLiteral("/usr/bin/xdg-open: 882: www-browser: not found\n") + noMethod);

    features::HistoryWriter history(folder);
    HistoryDialog dialog(nullptr, dir.path(), history);
    showActive(&dialog);
    QSignalSpy answered(&dialog, &HistoryDialog::folderOpenAnswered);
    QString shown;
    ModalDriver driver;
    driver.then(answerBoxWithReturn(&shown, "history_open_folder_no_handler.png"));
    click(screenCentre(buttonOf(&dialog, QStringLiteral("打开目录"))));
    ASSERT_TRUE(waitFor([&] { return answered.size() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_FALSE(answered.first().first().toBool());
    EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join(';').toStdString();
    EXPECT_EQ(opener.requests(), QStringList{folder});
    EXPECT_EQ(shown, QStringLiteral("打开目录|无法打开目录：\n") + folder +
                         QStringLiteral("\n桌面没有可以打开它的程序。\n") + noMethod);
}

}  // namespace
