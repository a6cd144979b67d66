// The window's shell offscreen: hotkey texts and the capture and hotkey-type dialogs, style
// sheets and scaling, the option slots, the tray menu and closing, drops and pastes.
#include "FakeEngine.h"
#include "TestEnv.h"
#include "../support/BlankPng.h"
#include "../support/FifoWatch.h"
#include "../support/StandInOpener.h"

#include "dialogs/HotkeyCaptureDialog.h"
#include "dialogs/PdfPageDialogs.h"
#include "http/OcrHttpServer.h"
#include "mainwindow/view/DropRouting.h"
#include "settings/HotkeyText.h"
#include "TestWindow.h"
#include "mainwindow/view/StyleSheets.h"
#include "platform/GlobalHotkeys.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Function-local static, so one TestHome serves every test in the process. Shell::SetUp resets it
// before each window is built, so each window starts from the same settings file.
TestHome &home()
{
    static TestHome h;
    return h;
}

// One log is shared by every FakeEngine the factory in newWindow creates. Tests read its calls
// counter with load() as the number of recognitions run, and Shell::SetUp zeroes it before each
// test.
FakeEngineLog &engineLog()
{
    static FakeEngineLog log;
    return log;
}

// The window gets a factory rather than an engine. Each call of the factory makes a fresh
// FakeEngine that reports to the shared engineLog. The returned unique_ptr owns the window, and
// Shell::TearDown destroys it.
std::unique_ptr<TestWindow> newWindow()
{
    return std::make_unique<TestWindow>([] { return std::make_shared<FakeEngine>(engineLog()); });
}

// Opens the settings file anew, in INI format, on each call. An assertion on its value therefore
// checks what reached the file, not only what the window holds in its options.
QSettings storeNow()
{
    return QSettings(home().settingsFile(), QSettings::IniFormat);
}

// Hands each modal widget that appears to the next queued handler; one left unhandled is
// closed after a while so that a failing test cannot hang.
class Modals {
public:
    using Handler = std::function<void(QWidget *)>;
    // The 5 ms timer fires only while some event loop runs: inside a modal's exec(), a QTRY wait
    // or QTest::qWaitFor. So a handler must be queued before the call that opens the dialog.
    Modals()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    // Handlers are taken first in, first out. The Nth modal that appears gets the Nth handler
    // queued, whichever dialog it is.
    void then(Handler handler) { handlers.push_back(std::move(handler)); }
    // Notes a message box ("title|text") and presses its default button.
    void answerBox()
    {
        // The ASSERT returns from this lambda only, leaving the box open. Such a box is still
        // rejected later by nothing, so a wrong dialog shows up as a failure plus a hang until the
        // test ends. done(Ok) ends the box's exec() and returns control to the code that opened
        // it.
        then([this](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            ASSERT_NE(box, nullptr) << w->metaObject()->className();
            seen << box->windowTitle() + QStringLiteral("|") + box->text();
            box->done(QMessageBox::Ok);
        });
    }
    // One "title|text" entry per box answered through answerBox, in the order the boxes appeared.
    // Tests clear it between steps to compare only the boxes of the next step.
    QStringList seen;
    // Window titles of modals that appeared with no handler queued. Tests expect it empty to show
    // that every dialog was foreseen.
    QStringList unhandled;

private:
    // Runs on each tick. Only the top modal widget is looked at, so a dialog opened from inside
    // another handler is seen once the outer one's handler has started it.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog that becomes active again when the one above it closes is not new.
        if (!modal || known.contains(modal))
            return;
        // Stored as QPointer, so a destroyed dialog's entry turns null instead of dangling.
        known << modal;
        // An unforeseen dialog is rejected after 2 s. The single-shot is tied to the modal as
        // context object, so it is dropped if the dialog is destroyed earlier. A widget that is
        // not a QDialog is left open.
        if (handlers.empty()) {
            unhandled << modal->windowTitle();
            QTimer::singleShot(2000, modal, [modal] {
                if (auto *d = qobject_cast<QDialog *>(modal))
                    d->reject();
            });
            return;
        }
        // The handler is taken off the queue before it runs. A handler that opens a nested modal,
        // such as the hotkey-type dialog opening a capture dialog, thereby leaves the next handler
        // free for that nested one.
        Handler handler = std::move(handlers.front());
        handlers.pop_front();
        // Run it from the modal's own event loop, after exec() has settled.
        QTimer::singleShot(0, modal, [handler, modal] { handler(modal); });
    }
    // Member timer: it stops when the Modals object goes out of scope at the end of the test.
    QTimer timer;
    std::deque<Handler> handlers;
    // Every modal already handed out or reported, checked so that one dialog is never handled
    // twice.
    QList<QPointer<QWidget>> known;
};

class Shell : public ::testing::Test {
protected:
    // The home is reset and the counter zeroed before the window is built, so the new window reads
    // default settings and its first recognition counts as one.
    void SetUp() override
    {
        home().reset();
        engineLog().calls = 0;
        window = newWindow();
    }
    // The window goes first. The clipboard is then cleared so an image or text a paste test left
    // there cannot reach the next test's window.
    void TearDown() override
    {
        window.reset();
        QApplication::clipboard()->clear();
    }
    // The window's scale follows its height (460 at 1.0).
    void scaleTo(double scale)
    {
        // Width stays 740 and the height is the base 460 times the scale. For example, scale 0.5
        // sends a 740x230 resize, which the window reads as 0.5. The event is sent directly and
        // the window's real size does not change.
        QResizeEvent resize(QSize(740, qRound(460 * scale)), window->size());
        QApplication::sendEvent(window.get(), &resize);
        // Asserted so that a scale the window clamps or rounds differently stops the calling test,
        // through ASSERT_NO_FATAL_FAILURE, before it checks sizes.
        ASSERT_DOUBLE_EQ(window->probe().uiScale(), scale);
    }
    std::unique_ptr<TestWindow> window;
};

// ---------------------------------------------------------------------------------------
// Hotkey texts

TEST(HotkeyText, ParsesCombinationsAndRefusesTheRest)
{
    // One parse: the text, whether it must parse, and on success the modifier flags and key value
    // expected.
    struct Case {
        const char *text;
        bool ok;
        quint32 mods;
        quint32 key;
    };
    using G = GlobalHotkeys;
    // Every accepted combination carries NoRepeat. Empty parts between pluses are tolerated
    // ("ctrl++alt+x"). Function keys outside f1 to f12, a non-numeric f-key, modifiers with no
    // key, a named key like space, 无 and the empty text are all refused.
    const Case cases[] = {
        {"ctrl+alt+s", true, G::Control | G::Alt | G::NoRepeat, 0x53},
        {"Control + Shift + F12", true, G::Control | G::Shift | G::NoRepeat, 0x7B},
        {"win+1", true, G::Win | G::NoRepeat, 0x31},
        {"s+d", true, G::NoRepeat, 0x44},
        {"alt+f1", true, G::Alt | G::NoRepeat, 0x70},
        {"ctrl+f", true, G::Control | G::NoRepeat, 0x46},
        {"ctrl++alt+x", true, G::Control | G::Alt | G::NoRepeat, 0x58},
        {"alt+f13", false, 0, 0},
        {"alt+f0", false, 0, 0},
        {"alt+fx", false, 0, 0},
        {"ctrl+alt", false, 0, 0},
        {"ctrl+space", false, 0, 0},
        {"无", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        // Both outputs start at 1234, so a successful parse must overwrite them. After a failed
        // parse their values are not checked.
        quint32 mods = 1234, key = 1234;
        const bool ok = parseHotkey(QString::fromUtf8(c.text), mods, key);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(mods, c.mods) << c.text;
            EXPECT_EQ(key, c.key) << c.text;
        }
    }
}

TEST(HotkeyText, DisplayText)
{
    // Blank text and 无 are both shown as 未设置; any other text is shown trimmed of surrounding
    // spaces.
    EXPECT_EQ(hotkeyDisplayText(QStringLiteral("  ")), QStringLiteral("未设置"));
    EXPECT_EQ(hotkeyDisplayText(QStringLiteral("无")), QStringLiteral("未设置"));
    EXPECT_EQ(hotkeyDisplayText(QStringLiteral(" ctrl+alt+s ")), QStringLiteral("ctrl+alt+s"));
}

TEST(HotkeyCapture, KeyPressesBecomeTexts)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *text;  // empty: the dialog stays open with the reminder
    };
    // A shifted symbol becomes its digit only with Shift held: Ctrl+Shift+! gives "ctrl+shift+1",
    // but Ctrl+! without Shift is refused. A key with no modifier, Insert even with Ctrl, and
    // Escape with or without Ctrl all leave the dialog open with the reminder.
    const Case cases[] = {
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, "ctrl+shift+a"},
        {Qt::Key_F5, Qt::AltModifier, "alt+f5"},
        {Qt::Key_1, Qt::MetaModifier, "win+1"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
         "ctrl+alt+shift+win+z"},
        {Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, "ctrl+shift+1"},
        {Qt::Key_ParenRight, Qt::AltModifier | Qt::ShiftModifier, "alt+shift+0"},
        {Qt::Key_Exclam, Qt::ControlModifier, ""},
        {Qt::Key_A, Qt::NoModifier, ""},
        {Qt::Key_F5, Qt::NoModifier, ""},
        {Qt::Key_Insert, Qt::ControlModifier, ""},
        {Qt::Key_Escape, Qt::NoModifier, ""},
        {Qt::Key_Escape, Qt::ControlModifier, ""},
    };
    // A fresh dialog per case, so each starts with an empty hotkey and the hint it was built with.
    for (const Case &c : cases) {
        HotkeyCaptureDialog dialog(nullptr, QStringLiteral("请直接按新的文字识别热键"));
        dialog.show();
        QTest::keyClick(&dialog, c.key, c.mods);
        if (*c.text) {
            // Accepted shows the dialog ended through accept() on this one key click.
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.text;
            EXPECT_EQ(dialog.hotkey(), QString::fromUtf8(c.text));
        } else {
            EXPECT_TRUE(dialog.isVisible()) << "key " << c.key;
            EXPECT_EQ(dialog.hintText(), QStringLiteral("请按组合键，例如 Ctrl+Alt+S"));
            EXPECT_TRUE(dialog.hotkey().isEmpty());
        }
    }
    // A bare modifier press is checked apart from the table because it changes the hint to a
    // different text than the reminder the other refused keys show.
    HotkeyCaptureDialog dialog(nullptr, QStringLiteral("x"));
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(dialog.isVisible());
    // The keys a Linux keyboard names.
    EXPECT_EQ(dialog.hintText(), QStringLiteral("建议使用 Ctrl / Alt / Shift / Super + 字母或数字"));
    EXPECT_EQ(dialog.size(), QSize(300, 120));
    // Only "取消" (or the window's close button) cancels.
    QPushButton *cancel = nullptr;
    // The cancel button is found by its text; the loop keeps the last match if several carry it.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("取消"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    // Clicking it rejects the dialog, hides it and leaves hotkey() empty.
    cancel->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.hotkey().isEmpty());
}

// ---------------------------------------------------------------------------------------
// Hotkey hint and per-type hotkeys

TEST_F(Shell, HintNamesTheSetHotkeysAndScrolls)
{
    // The hint built from default settings: a two-space lead, then text, table and id-card hotkeys
    // separated by three spaces. The same text is the label's tooltip.
    const QString expected = QStringLiteral("快捷键  文字 ctrl+alt+s   表格 ctrl+alt+t   身份证 ctrl+alt+i");
    EXPECT_EQ(window->probe().hotkeyHintText(), expected);
    EXPECT_EQ(window->probe().hotkeyHintLabel()->toolTip(), expected);
    // The full hint does not fit, so the timer is running and the label shows only a leading part
    // of it.
    EXPECT_TRUE(window->probe().hintTimer()->isActive());
    const QString first = window->probe().hotkeyHintLabel()->text();
    EXPECT_TRUE(expected.startsWith(first)) << first.toStdString();
    // Past the end the window wraps through the six blanks back to the start.
    const QString padded = expected + QStringLiteral("      ");
    // Three characters before the end, the step shows the last three blanks followed by the start
    // of the hint.
    window->probe().hintOffset() = padded.size() - 3;
    window->probe().scrollHotkeyHint();
    EXPECT_TRUE(window->probe().hotkeyHintLabel()->text().startsWith(QStringLiteral("   快捷键")));
    // An offset equal to the padded length wraps to 0. The step then shows the first view and
    // advances the offset to 1, so each step shows the text at offset modulo length and then adds
    // one.
    window->probe().hintOffset() = padded.size();
    window->probe().scrollHotkeyHint();
    EXPECT_EQ(window->probe().hotkeyHintLabel()->text(), first);
    EXPECT_EQ(window->probe().hintOffset(), 1);
}

// The label has a fixed width and the hint mixes Chinese characters with Latin ones half as
// wide: each step shows as much as fits from its place on, never a glyph cut at the border.
// Run at Xft.dpi 192 as well (tests/mainwindow/CMakeLists.txt).
TEST_F(Shell, HintStepsFillTheLabelWithoutCuttingAGlyph)
{
    // Shown, so the label has real geometry and font metrics.
    window->show();
    for (const double scale : {0.5, 1.0}) {
        SCOPED_TRACE(scale);
        ASSERT_NO_FATAL_FAILURE(scaleTo(scale));
        QLabel *label = window->probe().hotkeyHintLabel();
        const QFontMetrics metrics = label->fontMetrics();
        // 11 px scaled, never below 9. At 0.5, scaled gives 6 (5.5 halved away from zero), raised
        // to 9; at 1.0 it is 11.
        EXPECT_EQ(QFontInfo(label->font()).pixelSize(), std::max(9, styles::scaled(scale, 11)));
        // The width text may take: the contents rectangle less the indent on both sides.
        const int room = label->contentsRect().width() - 2 * label->indent();
        const QString padded = window->probe().hotkeyHintText() + QStringLiteral("      ");
        // Two copies, so mid(offset) also covers views that run past the end and wrap to the
        // start.
        const QString loop = padded + padded;
        for (int offset = 0; offset < padded.size(); ++offset) {
            window->probe().hintOffset() = offset;
            window->probe().scrollHotkeyHint();
            const QString shown = label->text();
            // The view is the ring's text from that offset, with nothing skipped or cut.
            ASSERT_TRUE(loop.mid(offset).startsWith(shown)) << offset;
            // It fits, and one more character would not. Each step therefore shows the longest
            // prefix that fits, and a half-shown glyph is impossible.
            EXPECT_LE(metrics.horizontalAdvance(shown), room) << offset << ": " << shown.toStdString();
            EXPECT_GT(metrics.horizontalAdvance(loop.mid(offset, shown.size() + 1)), room) << offset;
            // Left-aligned while scrolling; a hint that fits is centred instead.
            EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
}

TEST_F(Shell, HintWithoutHotkeysAndShortHintsStandStill)
{
    // The three rows are cleared three ways: 无, blanks and an empty string. The empty one is
    // stored as 无, as the check on id_card below shows.
    changeOptions(window->controller(), [&](WindowOptions &o) { o.hotkey = QStringLiteral("无"); });
    changeOptions(window->controller(), [&](WindowOptions &o) { o.table_hotkey = QStringLiteral("  "); });
    changeOptions(window->controller(),
                  [&](WindowOptions &o) { o.setExtractHotkey(QStringLiteral("id_card"), QString()); });
    // Rebuilt explicitly here, since changeOptions alone is not relied on to refresh the label
    // text.
    window->probe().updateHotkeyHint();
    EXPECT_EQ(window->probe().hotkeyHintText(), QStringLiteral("快捷键未设置"));
    EXPECT_EQ(window->probe().hotkeyHintLabel()->text(), QStringLiteral("快捷键未设置"));
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("id_card")),
              QStringLiteral("无"));

    // Short enough to fit: two steps leave both text and offset unchanged and the label centred,
    // so a hint that fits never moves.
    window->probe().hotkeyHintText() = QStringLiteral("快捷键 文字 alt+q");  // 12 characters
    window->probe().hintOffset() = 0;
    window->probe().scrollHotkeyHint();
    window->probe().scrollHotkeyHint();
    EXPECT_EQ(window->probe().hotkeyHintLabel()->text(), QStringLiteral("快捷键 文字 alt+q"));
    EXPECT_EQ(window->probe().hintOffset(), 0);
    EXPECT_EQ(window->probe().hotkeyHintLabel()->alignment(), Qt::AlignCenter);
}

TEST_F(Shell, ExtractHotkeyAccessorsAndSaveLocation)
{
    // setExtractHotkey trims, so " alt+p " is kept as "alt+p".
    changeOptions(window->controller(),
                  [&](WindowOptions &o) { o.setExtractHotkey(QStringLiteral("plate"), QStringLiteral(" alt+p ")); });
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("plate")),
              QStringLiteral("alt+p"));
    changeOptions(window->controller(), [&](WindowOptions &o) {
        o.setExtractHotkey(QStringLiteral("id_card"), QStringLiteral("ctrl+alt+j"));
    });
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("id_card")),
              QStringLiteral("ctrl+alt+j"));
    // A type with no stored row reads as 无 rather than empty.
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("nonsense")),
              QStringLiteral("无"));
    changeOptions(window->controller(), [&](WindowOptions &o) { o.auto_save_path = QStringLiteral("/data/ocr/out"); });
    // The same rebuild refreshes the save-location label and adds the plate row, labelled 车牌, to
    // the hint.
    window->probe().updateHotkeyHint();
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("保存位置: /data/ocr/out"));
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("车牌 alt+p")));
}

// ---------------------------------------------------------------------------------------
// Hotkey-type dialog

TEST_F(Shell, HotkeyTypeDialogSetsAndClearsRows)
{
    // Four handlers in order. The first is the hotkey-type dialog. The next three take the capture
    // dialogs it opens: for the text row, for the id-card row, and for the plate row, which is
    // cancelled.
    Modals modals;
    QLabel *tableValue = nullptr;
    QLabel *textValue = nullptr;
    QLabel *idValue = nullptr;
    modals.then([&](QWidget *dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("设置热键"));
        tableValue = dialog->findChild<QLabel *>(QStringLiteral("hotkeyValue_table"));
        textValue = dialog->findChild<QLabel *>(QStringLiteral("hotkeyValue_text"));
        idValue = dialog->findChild<QLabel *>(QStringLiteral("hotkeyValue_id_card"));
        ASSERT_TRUE(tableValue && textValue && idValue);
        EXPECT_EQ(tableValue->text(), QStringLiteral("ctrl+alt+t"));
        // Ten set buttons, one per row, found by their object-name prefix.
        EXPECT_EQ(dialog->findChildren<QPushButton *>(QRegularExpression(QStringLiteral("^hotkeySet_"))).size(), 10);
        // Clearing needs no capture dialog, so no handler is consumed here.
        dialog->findChild<QPushButton *>(QStringLiteral("hotkeyClear_table"))->click();
        EXPECT_EQ(tableValue->text(), QStringLiteral("未设置"));
        // Applied and saved at once, with the dialog still open.
        EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("无"));
        EXPECT_EQ(storeNow().value(QStringLiteral("table_hotkey")).toString(), QStringLiteral("无"));
        EXPECT_FALSE(window->probe().hotkeyHintText().contains(QStringLiteral("表格")));
        // Set the text row: this opens the capture dialog (handled below) and returns after it.
        dialog->findChild<QPushButton *>(QStringLiteral("hotkeySet_text"))->click();
        EXPECT_EQ(textValue->text(), QStringLiteral("ctrl+shift+k"));
        EXPECT_EQ(storeNow().value(QStringLiteral("hotkey")).toString(), QStringLiteral("ctrl+shift+k"));
        // The combination the text row now holds goes to the id-card row all the same: which of
        // them takes it is for the registration to find out.
        dialog->findChild<QPushButton *>(QStringLiteral("hotkeySet_id_card"))->click();
        EXPECT_EQ(idValue->text(), QStringLiteral("ctrl+shift+k"));
        // Its capture dialog is the third capture handler, which rejects it. The plate row keeps
        // 无.
        dialog->findChild<QPushButton *>(QStringLiteral("hotkeySet_plate"))->click();
        // Rejecting the type dialog ends its exec(), which lets invokeMethod return.
        static_cast<QDialog *>(dialog)->reject();
    });
    modals.then([](QWidget *capture) {
        EXPECT_TRUE(qobject_cast<HotkeyCaptureDialog *>(capture));
        QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    });
    modals.then([](QWidget *capture) { QTest::keyClick(capture, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier); });
    modals.then([](QWidget *capture) { static_cast<QDialog *>(capture)->reject(); });

    // Counts currentTextChanged on the combo. It stays at 0 although the combo ends up showing the
    // new text.
    int comboHandlerRuns = 0;
    QObject::connect(window->probe().hotkeyCombo(), &QComboBox::currentTextChanged, [&] { ++comboHandlerRuns; });
    // Called by name, so onSetHotkeyClicked must stay a slot. The direct call returns only after
    // the type dialog closes.
    QMetaObject::invokeMethod(window.get(), "onSetHotkeyClicked");
    EXPECT_TRUE(modals.unhandled.isEmpty()) << modals.unhandled.join(',').toStdString();

    EXPECT_EQ(window->controller()->settings().options().table_hotkey, QStringLiteral("无"));
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->probe().hotkeyCombo()->currentText(), QStringLiteral("ctrl+shift+k"));
    // Six entries, and the new text is current.
    EXPECT_EQ(window->probe().hotkeyCombo()->count(), 6);
    EXPECT_EQ(comboHandlerRuns, 0);
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("id_card")),
              QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("id_card")),
              QStringLiteral("ctrl+shift+k"));
    EXPECT_EQ(window->controller()->settings().options().extractHotkey(QStringLiteral("plate")), QStringLiteral("无"));
    EXPECT_FALSE(window->probe().hotkeyHintText().contains(QStringLiteral("表格")));
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("文字 ctrl+shift+k")));
    EXPECT_TRUE(window->probe().hotkeyHintText().contains(QStringLiteral("身份证 ctrl+shift+k")));

    // Per-type hotkeys are stored under extract_hotkey_<type>, not <type>_hotkey.
    QSettings store = storeNow();
    EXPECT_EQ(store.value(QStringLiteral("table_hotkey")).toString(), QStringLiteral("无"));
    EXPECT_EQ(store.value(QStringLiteral("hotkey")).toString(), QStringLiteral("ctrl+shift+k"));
    EXPECT_FALSE(store.contains(QStringLiteral("id_card_hotkey")));
    EXPECT_EQ(store.value(QStringLiteral("extract_hotkey_id_card")).toString(), QStringLiteral("ctrl+shift+k"));
}

// ---------------------------------------------------------------------------------------
// Styles and scaling

TEST(StyleSheets, SizesAtFullAndHalfScale)
{
    using namespace styles;
    // At 0.5 the font halves from 12 to 6 px. Horizontal padding only drops from 10 to 8, and
    // vertical padding stays at 2.
    EXPECT_TRUE(toolbarButtonSheet(1.0).contains(QStringLiteral("font-size: 12px; padding: 2px 10px;")));
    EXPECT_TRUE(toolbarButtonSheet(0.5).contains(QStringLiteral("font-size: 6px; padding: 2px 8px;")));
    EXPECT_TRUE(resultEditSheet(1.0).contains(QStringLiteral("font-size: 13px; line-height: 1.5; padding: 10px;")));
    EXPECT_TRUE(resultEditSheet(1.0).contains(QStringLiteral("border-radius: 5px;")));
    // 13 × 0.5 = 6.5 rounds to 7; radius 5 × 0.5 = 2.5 rounds to 3.
    EXPECT_TRUE(resultEditSheet(0.5).contains(QStringLiteral("font-size: 7px; line-height: 1.5; padding: 5px;")));
    EXPECT_TRUE(resultEditSheet(0.5).contains(QStringLiteral("border-radius: 3px;")));
    EXPECT_EQ(statusLabelSheet(1.0), QStringLiteral("color: #555555; font-size: 11px;"));
    // Status text never goes below 9 px: 11 × 0.5 = 5.5 gives 6, raised to 9.
    EXPECT_EQ(statusLabelSheet(0.5), QStringLiteral("color: #555555; font-size: 9px;"));
    EXPECT_EQ(httpStatusSheet(1.0, true), QStringLiteral("color: #2e7d32; font-size: 11px;"));
    EXPECT_EQ(hotkeyHintSheet(0.5),
              QStringLiteral("color: #555555; font-size: 9px; border: 1px solid #E1E7F0; background: #FFFFFF;"));
    EXPECT_TRUE(menuSheet(1.0).contains(
        QStringLiteral("border-radius: 5px; padding: 5px; }QMenu::item { padding: 8px 20px; border-radius: 3px; }")));
    EXPECT_TRUE(menuSheet(0.5).contains(
        QStringLiteral("border-radius: 3px; padding: 3px; }QMenu::item { padding: 4px 10px; border-radius: 2px; }")));
    // 13 × 0.5 rounds to 7, raised to the floor of 9.
    EXPECT_EQ(centralFontPx(13, 0.5), 9);
    EXPECT_EQ(centralFontPx(13, 1.0), 13);
    EXPECT_EQ(scaled(0.5, 82), 41);  // 41, halves away from zero
    // 5 × 0.5 = 2.5 rounds to 3.
    EXPECT_EQ(scaled(0.5, 5), 3);
}

TEST(StyleSheets, ScaleFollowsOnlyShrinkingHeights)
{
    using namespace styles;
    // Scale is height over 460 (345 / 460 = 0.75). It is clamped to at least 0.5, as 200 gives
    // 0.5, and to at most 1.0 for larger windows, whatever the width.
    EXPECT_DOUBLE_EQ(scaleForSize(QSize(740, 460), 740, 460), 1.0);
    EXPECT_DOUBLE_EQ(scaleForSize(QSize(740, 345), 740, 460), 0.75);
    EXPECT_DOUBLE_EQ(scaleForSize(QSize(740, 200), 740, 460), 0.5);
    EXPECT_DOUBLE_EQ(scaleForSize(QSize(1600, 1000), 740, 460), 1.0);
    // A change of one pixel in height (1/460) or in width (1/740) counts and triggers a rebuild;
    // half a pixel of width does not.
    EXPECT_TRUE(scaleChangeMatters(1.0, 459.0 / 460, 740, 460));
    EXPECT_TRUE(scaleChangeMatters(1.0, 1.0 - 1.0 / 740, 740, 460));
    EXPECT_FALSE(scaleChangeMatters(1.0, 1.0 - 0.5 / 740, 740, 460));
}

TEST_F(Shell, StylesFollowTheWindowSize)
{
    window->show();
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 1.0);
    // Sizes at scale 1.0: 82x24 for the screenshot button and 92x24 for the menu button. The
    // progress bar is 120 px wide and 4 high.
    EXPECT_EQ(window->probe().screenshotButton()->minimumSize(), QSize(82, 24));
    EXPECT_EQ(window->probe().extractButton()->minimumSize(), QSize(92, 24));
    EXPECT_EQ(window->probe().progressBar()->size().width(), 120);
    EXPECT_EQ(window->probe().progressBar()->maximumHeight(), 4);
    // Grey while the HTTP service is off; HttpStatusColourFollowsTheService checks the green once
    // it runs.
    EXPECT_EQ(window->probe().httpStatusLabel()->styleSheet(), QStringLiteral("color: #555555; font-size: 11px;"));
    EXPECT_TRUE(
        window->probe().extractButton()->styleSheet().startsWith(QStringLiteral("QPushButton { font-size: 12px; }")))
        << window->probe().extractButton()->styleSheet().toStdString();
    EXPECT_TRUE(window->probe().extractButton()->menu()->styleSheet().contains(QStringLiteral("padding: 8px 20px")));

    // Sends only the event, so the window reacts as if resized while its real size stays put.
    auto resizeTo = [&](QSize size) {
        QResizeEvent event(size, window->size());
        QApplication::sendEvent(window.get(), &event);
    };
    resizeTo(QSize(740, 345));
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 0.75);
    resizeTo(QSize(740, 200));
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 0.5);
    // At 0.5 the plain buttons halve, 82x24 becoming 41x12, but the menu button keeps its 92x24
    // minimum.
    EXPECT_EQ(window->probe().screenshotButton()->minimumSize(), QSize(41, 12));
    EXPECT_EQ(window->probe().fileButton()->minimumSize(), QSize(36, 12));
    EXPECT_EQ(window->probe().historyButton()->minimumSize(), QSize(29, 12));
    EXPECT_EQ(window->probe().extractButton()->minimumSize(), QSize(92, 24));
    EXPECT_EQ(window->probe().progressBar()->maximumWidth(), 60);
    EXPECT_EQ(window->probe().progressBar()->maximumHeight(), 3);
    EXPECT_TRUE(
        window->probe().layoutMenu()->styleSheet().contains(QStringLiteral("padding: 4px 10px; border-radius: 2px;")));
    // The central widget's font follows the same rule as centralFontPx: base size times scale,
    // rounded, at least 9.
    EXPECT_EQ(window->centralWidget()->font().pixelSize(), std::max(9, qRound(window->probe().baseFontPx() * 0.5)));

    // One pixel at a time below 460 rebuilds at every step.
    resizeTo(QSize(740, 460));
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 1.0);
    resizeTo(QSize(740, 459));
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 459.0 / 460);
    resizeTo(QSize(740, 458));
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 458.0 / 460);
    // Larger than the base goes back to 1.0 and rebuilds the result editor's sheet to the
    // full-scale one.
    resizeTo(QSize(2000, 1200));
    EXPECT_DOUBLE_EQ(window->probe().uiScale(), 1.0);
    EXPECT_EQ(window->probe().resultEdit()->styleSheet(), styles::resultEditSheet(1.0));

    // A real resize of the shown window gets there too.
    window->resize(740, 345);
    // A real resize reaches the window through the platform, not at once, so this polls with a 60
    // s limit.
    QTRY_COMPARE_WITH_TIMEOUT(window->probe().uiScale(), 0.75, 60000);
}

// The menu button is drawn by the application style, yet its label has the size of the other
// labels, whatever the desktop's font resolution (run at Xft.dpi 192 as well).
TEST_F(Shell, ToolbarLabelsShareOneSize)
{
    // Shown, so QFontInfo reports the font actually resolved on the screen.
    window->show();
    for (const double scale : {0.5, 1.0}) {
        SCOPED_TRACE(scale);
        ASSERT_NO_FATAL_FAILURE(scaleTo(scale));
        for (QPushButton *button :
             {window->probe().screenshotButton(), window->probe().tableButton(), window->probe().extractButton(),
              window->probe().fileButton(), window->probe().historyButton(), window->probe().settingsButton()}) {
            SCOPED_TRACE(button->text().toStdString());
            // Every toolbar button, the menu button included, resolves to 12 px scaled: 6 at 0.5
            // and 12 at 1.0.
            EXPECT_EQ(QFontInfo(button->font()).pixelSize(), styles::scaled(scale, 12));
        }
    }
}

// The menu button's arrow is drawn at every scale, the window's and Qt's: the application
// style sizes its own arrow by the font resolution, which QT_SCREEN_SCALE_FACTORS divides by
// the scale, and there it left no room for any arrow at all.
TEST_F(Shell, MenuButtonShowsItsArrow)
{
    window->show();
    for (const double scale : {0.5, 1.0}) {
        SCOPED_TRACE(scale);
        ASSERT_NO_FATAL_FAILURE(scaleTo(scale));
        QPushButton *button = window->probe().extractButton();
        // grab() renders at the device pixel ratio. RGB32 gives plain pixels for qGray.
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Logical widget coordinates are multiplied by this ratio to address image pixels.
        const qreal ratio = image.devicePixelRatio();
        // The right end of the button, past its centred label and inside its border.
        const QRect end(QPoint(qRound(button->width() * 0.82 * ratio), qRound(3 * ratio)),
                        QPoint(qRound((button->width() - 3) * ratio) - 1, qRound((button->height() - 3) * ratio) - 1));
        // Pixels with gray below 160 count as dark; at least four of them are taken as an arrow
        // drawn there.
        int dark = 0;
        for (int y = end.top(); y <= end.bottom(); ++y)
            for (int x = end.left(); x <= end.right(); ++x)
                dark += qGray(image.pixel(x, y)) < 160;
        EXPECT_GE(dark, 4) << "no arrow in " << end.x() << "," << end.y() << " " << end.width() << "x" << end.height();
    }
}

// The PDF page dialog's hint stays smaller than its question whatever Qt's scale: a hint sized
// in pixels beside a question in points outgrew it under QT_SCREEN_SCALE_FACTORS.
TEST_F(Shell, PdfPageHintIsSmallerThanItsQuestion)
{
    Modals modals;
    int question = 0;
    int hint = 0;
    // Reads both label sizes and closes the dialog by rejecting it. Labels are matched by their
    // leading text.
    modals.then([&](QWidget *w) {
        for (QLabel *label : w->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("PDF 共")))
                question = QFontInfo(label->font()).pixelSize();
            if (label->text().startsWith(QStringLiteral("格式说明")))
                hint = QFontInfo(label->font()).pixelSize();
        }
        static_cast<QDialog *>(w)->reject();
    });
    // Opens the modal page dialog for an 8-page PDF; it returns once the handler above rejects it.
    askPdfPages(window.get(), 8);
    // Both labels must have been found, or the size comparison would pass on zeros.
    ASSERT_GT(question, 0);
    ASSERT_GT(hint, 0);
    EXPECT_LT(hint, question);
}

TEST_F(Shell, HttpStatusColourFollowsTheService)
{
    Modals modals;
    modals.answerBox();  // "HTTP 服务已启动"
    // Port 0 lets the system choose a free port. The start is announced in a box answered by the
    // handler queued above.
    window->controller()->http().start(0);
    ASSERT_NE(window->controller()->http().server(), nullptr);
    // Triggering a layout-menu entry restyles the window, which is where the status label's colour
    // is set.
    QMetaObject::invokeMethod(window.get(), "onLayoutMenuTriggered",
                              Q_ARG(QAction *, window->probe().layoutMenu()->actions().first()));
    EXPECT_EQ(window->probe().httpStatusLabel()->styleSheet(), QStringLiteral("color: #2e7d32; font-size: 11px;"));
    // Stopped, so the server does not outlive this test's window.
    window->controller()->http().stop();
}

// ---------------------------------------------------------------------------------------
// Slots

TEST_F(Shell, LayoutMenuSwitchesStrategyAndStyle)
{
    QAction *off = nullptr;
    QAction *code = nullptr;
    // Entries are recognised by their data, not their displayed text.
    for (QAction *action : window->probe().layoutMenu()->actions()) {
        if (action->data().toString() == QLatin1String("none"))
            off = action;
        if (action->data().toString() == QLatin1String("single_code"))
            code = action;
    }
    ASSERT_TRUE(off && code);
    // A strategy other than none turns layout mode on, labels the button with that strategy,
    // highlights it and saves the strategy at once.
    code->trigger();
    EXPECT_TRUE(window->controller()->settings().options().layout_mode);
    EXPECT_EQ(window->controller()->settings().options().layout_strategy, "single_code");
    EXPECT_EQ(window->probe().layoutButton()->text(), QStringLiteral("单栏缩进"));
    EXPECT_EQ(window->probe().layoutButton()->toolTip(), QStringLiteral("当前策略: 单栏缩进"));
    EXPECT_TRUE(window->probe().layoutButton()->styleSheet().contains(QStringLiteral("#1F5FBF")));
    EXPECT_EQ(storeNow().value(QStringLiteral("layout_strategy")).toString(), QStringLiteral("single_code"));

    off->trigger();
    EXPECT_FALSE(window->controller()->settings().options().layout_mode);
    EXPECT_EQ(window->controller()->settings().options().layout_strategy, "none");
    EXPECT_EQ(window->probe().layoutButton()->text(), QStringLiteral("关闭"));
    EXPECT_EQ(window->probe().layoutButton()->toolTip(), QStringLiteral("TBPU 排版算法"));
    EXPECT_FALSE(window->probe().layoutButton()->styleSheet().contains(QStringLiteral("#1F5FBF")));
    QSettings store = storeNow();
    EXPECT_EQ(store.value(QStringLiteral("layout_strategy")).toString(), QStringLiteral("none"));
    EXPECT_FALSE(store.value(QStringLiteral("layout_mode")).toBool());

    // A strategy no menu entry carries is still stored, but the button shows the off label and the
    // default tooltip.
    QAction unknown(QStringLiteral("x"), nullptr);
    unknown.setData(QStringLiteral("smart"));
    QMetaObject::invokeMethod(window.get(), "onLayoutMenuTriggered", Q_ARG(QAction *, &unknown));
    EXPECT_EQ(window->controller()->settings().options().layout_strategy, "smart");
    EXPECT_EQ(window->probe().layoutButton()->text(), QStringLiteral("关闭"));
    EXPECT_EQ(window->probe().layoutButton()->toolTip(), QStringLiteral("TBPU 排版算法"));
}

TEST_F(Shell, PinTwiceReturnsToWhereItWas)
{
    window->show();
    const Qt::WindowFlags before = window->windowFlags();
    // Setting window flags hides a shown Qt window, so the checks below also cover that it is
    // shown again.
    QMetaObject::invokeMethod(window.get(), "onPinClicked");
    EXPECT_TRUE(window->controller()->settings().options().always_on_top);
    EXPECT_TRUE(window->probe().pinButton()->isChecked());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(storeNow().value(QStringLiteral("always_on_top")).toBool());
    QMetaObject::invokeMethod(window.get(), "onPinClicked");
    EXPECT_FALSE(window->controller()->settings().options().always_on_top);
    EXPECT_FALSE(window->probe().pinButton()->isChecked());
    // Two clicks restore exactly the flags the window had.
    EXPECT_EQ(window->windowFlags(), before);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(storeNow().value(QStringLiteral("always_on_top")).toBool());
}

TEST_F(Shell, AutoSaveAsksForAFolder)
{
    QTemporaryDir folder;
    Modals modals;
    // Filled by handlers with the directory each file dialog opened in.
    QString startedIn;
    // Cancelled: auto-save stays off and the box is unticked without a second round.
    modals.then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择自动保存目录"));
        startedIn = dialog->directory().absolutePath();
        dialog->reject();
    });
    // Ticking runs the slot at once. The slot opens the folder dialog modally, and setChecked
    // returns only after it closes.
    window->probe().autoSaveCheck()->setChecked(true);
    // With no folder saved yet, the dialog starts in the home directory.
    EXPECT_EQ(startedIn, QDir(QDir::homePath()).absolutePath());
    EXPECT_FALSE(window->controller()->settings().options().auto_save);
    EXPECT_FALSE(window->probe().autoSaveCheck()->isChecked());
    EXPECT_FALSE(storeNow().value(QStringLiteral("auto_save")).toBool());
    // The refusal is saved too: the key exists with false.
    EXPECT_TRUE(storeNow().contains(QStringLiteral("auto_save")));

    // Chosen: the folder is kept, shown, and the dialog opens there the next time.
    modals.then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        // fileNameEdit is the name-entry child of Qt's own widget-based file dialog. Typing the
        // folder there and accepting chooses it.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(folder.path());
        static_cast<QDialog *>(dialog)->accept();
    });
    window->probe().autoSaveCheck()->setChecked(true);
    EXPECT_TRUE(window->controller()->settings().options().auto_save);
    EXPECT_EQ(window->controller()->settings().options().auto_save_path, folder.path());
    EXPECT_EQ(window->probe().autoSaveCheck()->toolTip(), QStringLiteral("自动保存已开启"));
    EXPECT_EQ(window->probe().saveLocationLabel()->text(), QStringLiteral("保存位置: ") + folder.path());
    EXPECT_TRUE(storeNow().value(QStringLiteral("auto_save")).toBool());

    // Off: no dialog, the folder stays.
    window->probe().autoSaveCheck()->setChecked(false);
    EXPECT_FALSE(window->controller()->settings().options().auto_save);
    EXPECT_EQ(window->controller()->settings().options().auto_save_path, folder.path());

    modals.then([&](QWidget *w) {
        startedIn = static_cast<QFileDialog *>(w)->directory().absolutePath();
        static_cast<QDialog *>(w)->reject();
    });
    window->probe().autoSaveCheck()->setChecked(true);
    // The folder saved by the second round is where the dialog opens now.
    EXPECT_EQ(startedIn, QDir(folder.path()).absolutePath());
    EXPECT_TRUE(modals.unhandled.isEmpty());
}

TEST_F(Shell, CopyCoordinateAndHotkeySlotsStoreTheirOptions)
{
    window->probe().autoCopyCheck()->setChecked(true);
    EXPECT_TRUE(window->controller()->settings().options().auto_copy);
    EXPECT_EQ(window->probe().autoCopyCheck()->toolTip(), QStringLiteral("自动复制已开启"));
    EXPECT_TRUE(storeNow().value(QStringLiteral("auto_copy")).toBool());
    window->probe().coordCheck()->setChecked(true);
    EXPECT_TRUE(window->controller()->settings().options().coord_mode);
    EXPECT_TRUE(storeNow().value(QStringLiteral("coord_mode")).toBool());

    // The unconnected slot takes the combo's text as it is (untrimmed).
    {
        // Blocks the combo's signals, so adding and selecting the untrimmed entry does not run the
        // combo's own handler.
        const QSignalBlocker block(window->probe().hotkeyCombo());
        window->probe().hotkeyCombo()->addItem(QStringLiteral(" alt+w "));
        window->probe().hotkeyCombo()->setCurrentIndex(window->probe().hotkeyCombo()->count() - 1);
    }
    // The index passed is 0, yet the value stored is the last entry's text, so the slot reads the
    // current text and ignores the index.
    QMetaObject::invokeMethod(window.get(), "onHotkeyChanged", Q_ARG(int, 0));
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral(" alt+w "));
    EXPECT_EQ(storeNow().value(QStringLiteral("hotkey")).toString(), QStringLiteral(" alt+w "));

    // The combo's own handler trims and re-registers.
    window->probe().hotkeyCombo()->setCurrentText(QStringLiteral("alt+e"));
    EXPECT_EQ(window->controller()->settings().options().hotkey, QStringLiteral("alt+e"));
    EXPECT_EQ(storeNow().value(QStringLiteral("hotkey")).toString(), QStringLiteral("alt+e"));
}

TEST_F(Shell, StickerNeedsAnImage)
{
    Modals modals;
    modals.answerBox();
    // With no screenshot or imported picture, the sticker slot only shows this box.
    QMetaObject::invokeMethod(window.get(), "onStickerClicked");
    EXPECT_EQ(modals.seen, QStringList{QStringLiteral("贴图|请先截图或导入图片。")});
}

// ---------------------------------------------------------------------------------------
// Tray and closing

TEST_F(Shell, TrayMenuEntriesAndHttpState)
{
    // The icon exists even where no notification area is available, which the next test asserts is
    // the case here.
    ASSERT_NE(window->probe().trayIcon(), nullptr);
    EXPECT_EQ(window->probe().trayIcon()->toolTip(), QStringLiteral("Karvo"));
    EXPECT_FALSE(window->probe().trayIcon()->icon().isNull());
    QMenu *menu = window->probe().trayIcon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Separators are written as "-", so the comparison also fixes where the one separator sits.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("截图识别"), QStringLiteral("识别历史"),
                                  QStringLiteral("设置中心"), QStringLiteral("HTTP 服务未开启"),
                                  QStringLiteral("打开 HTTP 网页"), QStringLiteral("-"), QStringLiteral("退出")}));
    // The fifth entry is the HTTP status line and cannot be clicked.
    QAction *status = menu->actions().at(4);
    EXPECT_FALSE(status->isEnabled());

    Modals modals;
    modals.answerBox();  // "HTTP 服务已启动"
    window->controller()->http().start(0);
    const OcrHttpServer *server = window->controller()->http().server();
    ASSERT_NE(server, nullptr);
    const quint16 port = server->port();
    // Emitted directly: the status text is refreshed when the menu is about to show, so no menu
    // has to be opened.
    emit menu->aboutToShow();
    EXPECT_EQ(status->text(), QStringLiteral("HTTP 服务已开启:%1").arg(port));

    // The web page goes to the desktop's opener; one that cannot open it is reported.
    const QString page = QStringLiteral("http://127.0.0.1:%1").arg(port);
    modals.seen.clear();  // the start's box
    {
        // Scoped, so requests seen by this opener end with the block.
        StandInOpener opener;
        window->probe().trayAction(QStringLiteral("打开 HTTP 网页"))->trigger();
        // The opener is reached asynchronously, hence the wait rather than an immediate check.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.requests().size() == 1; }, 60000));
        EXPECT_EQ(opener.requests(), QStringList{page});
        const QString noMethod = QStringLiteral("xdg-open: no method available for opening '%1'").arg(page);
        // The next request is made to end with code 3 and this message. The box then quotes the
        // message after its own explanation.
        opener.answer(3, noMethod);
        modals.answerBox();
        window->probe().trayAction(QStringLiteral("打开 HTTP 网页"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.seen.isEmpty(); }, 60000));
        EXPECT_EQ(modals.seen, QStringList{QStringLiteral("HTTP 服务|无法打开网页：\n") + page +
                                           QStringLiteral("\n桌面没有可以打开它的程序。\n") + noMethod});
    }

    // With a key the page's address carries it, so that the page can upload.
    changeOptions(window->controller(), [](WindowOptions &o) { o.http_api_key = QStringLiteral(" k3y "); });
    {
        StandInOpener opener;
        window->probe().trayAction(QStringLiteral("打开 HTTP 网页"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.requests().size() == 1; }, 60000));
        EXPECT_EQ(opener.requests(), QStringList{page + QStringLiteral("/?token=k3y")});
    }
    changeOptions(window->controller(), [](WindowOptions &o) { o.http_api_key.clear(); });

    window->controller()->http().stop();
    // After stop the refreshed status reads as off again.
    emit menu->aboutToShow();
    EXPECT_EQ(status->text(), QStringLiteral("HTTP 服务未开启"));
    modals.seen.clear();
    modals.answerBox();
    // Without a running service no opener is asked. The box is shown synchronously, so no wait is
    // needed.
    window->probe().trayAction(QStringLiteral("打开 HTTP 网页"))->trigger();
    EXPECT_EQ(modals.seen, QStringList{QStringLiteral("HTTP 服务|请先在设置中心开启 HTTP 服务。")});
}

TEST_F(Shell, WithoutANotificationAreaCloseReallyCloses)
{
    // The offscreen platform has no notification area. close() then really closes instead of
    // hiding to the tray.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST_F(Shell, TrayExitEndsTheEventLoopInOrder)
{
    // The window is hidden in the tray and a modal dialog is open: the exit entry still ends
    // the main loop (the dialog's loop first), and the window stays for its teardown.
    window->hide();
    // The outer call runs in the main loop started below and opens a modal box. The inner call
    // fires inside that box's loop and triggers exit. exec() returning 0 shows the exit ended both
    // loops.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] { window->probe().trayAction(QStringLiteral("退出"))->trigger(); });
        QMessageBox(QMessageBox::Information, QStringLiteral("t"), QStringLiteral("open")).exec();
    });
    EXPECT_EQ(QApplication::exec(), 0);
    // The window marks itself as quitting and still exists here, to be destroyed by TearDown.
    EXPECT_TRUE(window->probe().quitting());
}

// ---------------------------------------------------------------------------------------
// Drops and pastes

class DropPaste : public Shell {
protected:
    void SetUp() override
    {
        Shell::SetUp();
        // White 60x30 picture saved with an upper-case extension, so the routing must match
        // extensions regardless of case.
        QImage image(60, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        png = dir.path() + QStringLiteral("/a.PNG");
        ASSERT_TRUE(image.save(png, "PNG"));
        txt = dir.path() + QStringLiteral("/notes.txt");
        QFile f(txt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
        f.close();
        folder = dir.path() + QStringLiteral("/scans");
        // The folder holds empty files: two readable types, a text file, and a picture one level
        // down in inner.
        QDir().mkpath(folder + QStringLiteral("/inner"));
        for (const char *name : {"2.jpg", "1.pdf", "x.txt", "inner/deep.png"}) {
            QFile file(folder + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }
    bool dragAccepted(QMimeData &data)
    {
        // Starts unaccepted, so the result is only what the window decided.
        QDragEnterEvent event(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(window.get(), &event);
        return event.isAccepted();
    }
    // As the toolkit delivers it: only a drag whose entry was accepted can be dropped.
    bool drop(QMimeData &data)
    {
        // A refused entry never reaches the drop, as with a real drag.
        if (!dragAccepted(data))
            return false;
        QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        event.setAccepted(false);
        QApplication::sendEvent(window.get(), &event);
        return event.isAccepted();
    }
    void pressPaste(Qt::Key key = Qt::Key_V, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        // Sent to the result editor, whose key handling decides between recognising and an
        // ordinary paste.
        QTest::keyClick(window->probe().resultEdit(), key, mods);
    }
    QTemporaryDir dir;
    QString png, txt, folder;
};

TEST_F(DropPaste, FileImportHandsTheChoiceToTheFileFlow)
{
    Modals modals;
    // The first file dialog is cancelled and must start no recognition. The second chooses the
    // PNG.
    modals.then([](QWidget *w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("选择图片或 PDF"));
        static_cast<QDialog *>(w)->reject();
    });
    modals.then([&](QWidget *w) {
        auto *name = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(png);
        static_cast<QDialog *>(w)->accept();
    });
    window->probe().fileButton()->click();
    EXPECT_EQ(engineLog().calls.load(), 0);
    window->probe().fileButton()->click();
    // Recognition runs in the background: wait for the engine call, then for the job to finish,
    // before reading the result.
    QTRY_COMPARE_WITH_TIMEOUT(engineLog().calls.load(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->controller()->job().busy(), 60000);
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));
    EXPECT_TRUE(modals.unhandled.isEmpty());

    // Without an engine nothing is asked.
    window.reset();
    modals.answerBox();  // the start-up failure
    window = std::make_unique<TestWindow>([] { return std::shared_ptr<EngineHolder>(); });
    modals.answerBox();
    // With no engine the button warns and opens no file dialog, so there is no third file-dialog
    // handler.
    window->probe().fileButton()->click();
    EXPECT_EQ(modals.seen,
              (QStringList{QStringLiteral("错误|初始化 OCR 引擎失败"), QStringLiteral("警告|OCR 引擎未初始化")}));
    EXPECT_TRUE(modals.unhandled.isEmpty());
}

TEST_F(DropPaste, RoutingRules)
{
    using namespace droprouting;
    // Only local files of an accepted type pass. A text file, a folder or a remote URL does not,
    // even with an image name.
    EXPECT_TRUE(urlsAcceptable({QUrl::fromLocalFile(png)}));
    EXPECT_FALSE(urlsAcceptable({QUrl::fromLocalFile(txt)}));
    EXPECT_FALSE(urlsAcceptable({QUrl::fromLocalFile(folder)}));
    EXPECT_FALSE(urlsAcceptable({QUrl(QStringLiteral("https://example.org/a.png"))}));
    EXPECT_EQ(filesFromUrls({QUrl::fromLocalFile(txt), QUrl::fromLocalFile(png)}), QStringList{png});
    // A file is kept by its name without checking it exists (b.jpg was never created). A folder is
    // replaced by its own readable files sorted by name, without x.txt and without descending into
    // inner.
    EXPECT_EQ(filesFromUrls({QUrl::fromLocalFile(dir.path() + QStringLiteral("/b.jpg")), QUrl::fromLocalFile(folder)}),
              (QStringList{dir.path() + QStringLiteral("/b.jpg"), folder + QStringLiteral("/1.pdf"),
                           folder + QStringLiteral("/2.jpg")}));
    EXPECT_EQ(pastedFilePath(QStringLiteral("file://") + png), png);
    EXPECT_EQ(pastedFilePath(png), png);
    // As file managers copy a file: percent-encoded.
    const QString spaced = dir.path() + QStringLiteral("/my scans/图 1.png");
    QDir().mkpath(dir.path() + QStringLiteral("/my scans"));
    ASSERT_TRUE(QFile::copy(png, spaced));
    EXPECT_EQ(pastedFilePath(QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded)), spaced);
    // The directory part is percent-encoded keeping slashes; the rest is the same spaced file name
    // encoded by hand.
    EXPECT_EQ(pastedFilePath(QStringLiteral("file://") + QUrl::toPercentEncoding(dir.path(), "/") +
                             QStringLiteral("/my%20scans/%E5%9B%BE%201.png")),
              spaced);
    // A folder, a text with a trailing newline, or a missing file gives no path, leaving the paste
    // to the editor.
    EXPECT_TRUE(pastedFilePath(QStringLiteral("file://") + dir.path() + QStringLiteral("/my%20scans")).isEmpty());
    EXPECT_TRUE(pastedFilePath(folder).isEmpty());
    EXPECT_TRUE(pastedFilePath(png + QStringLiteral("\n")).isEmpty());
    EXPECT_TRUE(pastedFilePath(dir.path() + QStringLiteral("/missing.png")).isEmpty());
}

TEST_F(DropPaste, DragsAreAcceptedForImagesAndDocuments)
{
    QMimeData pngOnly;
    pngOnly.setUrls({QUrl::fromLocalFile(png)});
    EXPECT_TRUE(dragAccepted(pngOnly));
    QMimeData txtOnly;
    txtOnly.setUrls({QUrl::fromLocalFile(txt)});
    EXPECT_FALSE(dragAccepted(txtOnly));
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(txt), QUrl::fromLocalFile(png)});
    // One acceptable file among others is enough to accept the drag.
    EXPECT_TRUE(dragAccepted(both));
    QMimeData folderOnly;
    folderOnly.setUrls({QUrl::fromLocalFile(folder)});
    EXPECT_FALSE(dragAccepted(folderOnly));
    QMimeData remoteWithImage;
    remoteWithImage.setUrls({QUrl(QStringLiteral("https://example.org/a.png"))});
    remoteWithImage.setImageData(QImage(10, 10, QImage::Format_RGB32));
    // URLs decide when present: a remote URL is refused even though image data comes with it.
    EXPECT_FALSE(dragAccepted(remoteWithImage));
    QMimeData imageOnly;
    imageOnly.setImageData(QImage(10, 10, QImage::Format_RGB32));
    // Image data with no URLs is accepted; plain text is not.
    EXPECT_TRUE(dragAccepted(imageOnly));
    QMimeData textOnly;
    textOnly.setText(QStringLiteral("hello"));
    EXPECT_FALSE(dragAccepted(textOnly));
}

TEST_F(DropPaste, DropsGoToRecognition)
{
    // A text file with one image: only the image goes on, and one file is recognised in the
    // background.
    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(txt), QUrl::fromLocalFile(png)});
    // Only the PNG is recognised, in the background, once.
    EXPECT_TRUE(drop(both));
    QTRY_COMPARE_WITH_TIMEOUT(engineLog().calls.load(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->controller()->job().busy(), 60000);
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));

    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QMimeData imageOnly;
    imageOnly.setImageData(image);
    // Image data dropped is recognised as a second call.
    EXPECT_TRUE(drop(imageOnly));
    QTRY_COMPARE_WITH_TIMEOUT(engineLog().calls.load(), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->controller()->job().busy(), 60000);

    // Another program's picture comes as bytes in an image format.
    QByteArray pngBytes;
    QBuffer buffer(&pngBytes);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    QMimeData foreign;
    foreign.setData(QStringLiteral("image/png"), pngBytes);
    // Raw PNG bytes under an image MIME type count as a picture too.
    EXPECT_TRUE(drop(foreign));
    QTRY_COMPARE_WITH_TIMEOUT(engineLog().calls.load(), 3, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->controller()->job().busy(), 60000);

    // A drawing is no picture the window reads, whatever it names.
    QMimeData drawing;
    drawing.setData(QStringLiteral("image/svg+xml"),
                    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='60' "
                    "height='30'><image xlink:href='" +
                        png.toUtf8() + "' width='60' height='30'/></svg>");
    // SVG data is refused even though it references the PNG on disk.
    EXPECT_FALSE(drop(drawing));

    QMimeData txtOnly;
    txtOnly.setUrls({QUrl::fromLocalFile(txt)});
    EXPECT_FALSE(drop(txtOnly));
    // A recognition it had started would have ended by now.
    QThreadPool::globalInstance()->waitForDone();
    // Only the three accepted drops reached the engine.
    EXPECT_EQ(engineLog().calls.load(), 3);
}

TEST_F(DropPaste, PasteKeysRecogniseImagesAndFilePaths)
{
    // Shown and focused, so key clicks reach the editor as typed keys.
    window->show();
    window->probe().resultEdit()->setFocus();

    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QApplication::clipboard()->setImage(image);
    pressPaste();
    QTRY_COMPARE_WITH_TIMEOUT(engineLog().calls.load(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->controller()->job().busy(), 60000);
    EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("hello fake"));

    window->probe().resultEdit()->clear();
    QApplication::clipboard()->setText(QStringLiteral("file://") + png);
    pressPaste(Qt::Key_Insert, Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(engineLog().calls.load(), 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->controller()->job().busy(), 60000);

    // Anything else is the editor's ordinary paste.
    const QStringList plain = {folder, dir.path() + QStringLiteral("/missing.png"), txt, png + QStringLiteral("\n")};
    // A folder, a missing file, a text file and a path with a newline are each inserted as text,
    // with no recognition.
    for (const QString &text : plain) {
        window->probe().resultEdit()->clear();
        QApplication::clipboard()->setText(text);
        pressPaste();
        EXPECT_EQ(window->probe().resultEdit()->toPlainText(), text);
    }
    // Ctrl+Shift+V is no paste key here.
    window->probe().resultEdit()->clear();
    QApplication::clipboard()->setImage(image);
    pressPaste(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Waits for the pool so a recognition started by this key would have counted.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(engineLog().calls.load(), 2);
}

// Text on the clipboard can be any size (any program or web page can put it there): up to
// 64 KB of it, in lines of up to 16,384 characters, is pasted; a larger paste, or one with a
// longer line, is refused whole and said in the status bar, the text as it was. Laying out
// 20 MB held the window for seconds, a hundred for good; one line of 2 MB without a space, for
// minutes.
TEST_F(DropPaste, PastedTextOverTheBoundIsRefusedWithANotice)
{
    window->show();
    QTextEdit *editor = window->probe().resultEdit();
    editor->setFocus();
    // Lines of text, as a paste brings them: 64 KB in UTF-8 with the last character's two bytes.
    const QString line = QString(1023, QLatin1Char('a')) + QLatin1Char('\n');
    // 63 lines of 1,024 bytes make 64,512. Then 1,022 more bytes plus é, which takes two bytes,
    // give exactly 65,536 bytes in 65,535 characters.
    const QString bound = line.repeated(64 - 1) + QString(1022, QLatin1Char('a')) + QStringLiteral("é");
    const QString tooLarge = QStringLiteral("粘贴的文本超过 64 KB，未粘贴");
    const QString longLine = QStringLiteral("粘贴的文本有一行超过 16384 个字符，未粘贴");
    const QString words = QStringLiteral("abcdefg ").repeated(2048);  // 16,384 characters
    const struct {
        const char *what;
        QString text;
        QString refusal;  // empty: pasted
    } cases[] = {
        {"64 KB in UTF-8", bound, {}},
        {"a byte more", bound + QLatin1Char('b'), tooLarge},
        {"a million CJK characters, 3 MB in UTF-8", QString(1024 * 1024, QChar(0x4E2D)), tooLarge},
        {"20 MB", line.repeated(20 * 1024), tooLarge},
        {"one line of 2 MB", QString(2 << 20, QLatin1Char('x')), tooLarge},
        {"lines of 16,384 characters", words + QLatin1Char('\n') + QString(16384, QLatin1Char('x')), {}},
        {"a character more", words + QLatin1Char('x'), longLine},
        {"a URL of 60,000 characters", QStringLiteral("https://a.example/") + QString(60000, QLatin1Char('q')),
         longLine},
        {"20,000 CJK characters on one line", QString(20000, QChar(0x4E2D)), longLine},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // "kept" is four characters, so a pasted text leaves the editor exactly four characters
        // longer than the clipboard text.
        editor->setPlainText(QStringLiteral("kept"));
        QApplication::clipboard()->setText(c.text);
        pressPaste();
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(editor->toPlainText().size(), c.text.size() + 4);
        } else {
            // A refusal leaves the editor as it was and puts the refusal text in the status
            // notice.
            EXPECT_EQ(editor->toPlainText(), QStringLiteral("kept"));
            EXPECT_EQ(window->probe().noticeText(), c.refusal);
        }
    }
}

// A path named as a picture that is a FIFO, or a picture over the pixel limit: the window
// never waits on the FIFO nor decodes the picture on its GUI thread; it says it cannot load it
// (and why), and nothing reaches the engine.
TEST_F(DropPaste, APictureFileThatCannotBeReadNeverHoldsTheWindow)
{
    window->show();
    window->probe().resultEdit()->setFocus();
    const QString fifo = dir.path() + QStringLiteral("/pipe.png");
    // A named pipe given a picture's name; mode 0600.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Just over the limit of pixels; 10 MB of pixels at one bit each, a few kilobytes on disk.
    const QString huge = dir.path() + QStringLiteral("/huge.png");
    // 9,000 × 9,000 = 81,000,000 pixels, above the 80,000,000 named in the expected message.
    ASSERT_TRUE(writeBlankPng(huge, 9000, 9000, false));
    FifoWatch watch(fifo);
    // The watch must be in place before any case runs, or its later read and wait checks would
    // prove nothing.
    ASSERT_FALSE(watch.broken());

    struct Case {
        const char *how;
        QString path;
        QString reason;  // the status text that says why; empty: said at once, in the box only
    };
    const Case cases[] = {
        {"paste", fifo, QString()},
        {"drop", fifo, QString()},
        {"paste", huge, QStringLiteral("图片过大: 9000 x 9000 像素，上限 80000000 像素")},
        {"drop", huge, QStringLiteral("图片过大: 9000 x 9000 像素，上限 80000000 像素")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.path.toStdString());
        // A fresh Modals per case, so seen holds only this case's warning.
        Modals modals;
        modals.answerBox();
        window->probe().resultEdit()->setPlainText(QStringLiteral("kept"));
        if (QLatin1String(c.how) == QLatin1String("paste")) {
            QApplication::clipboard()->setText(c.path);
            pressPaste();
        } else {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(c.path)});
            EXPECT_TRUE(drop(data));
        }
        // The warning comes asynchronously for both paths, hence the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.seen.isEmpty(); }, 60000));
        EXPECT_EQ(modals.seen, QStringList{QStringLiteral("警告|无法加载图片: ") + c.path});
        // The job is allowed to finish before the next case starts, so cases do not overlap.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->controller()->job().busy(); }, 60000));
        if (!c.reason.isEmpty()) {
            EXPECT_EQ(window->probe().noticeText(), c.reason);
        }
        // A picture that cannot be loaded never replaces the editor's text.
        EXPECT_EQ(window->probe().resultEdit()->toPlainText(), QStringLiteral("kept"));
    }
    EXPECT_FALSE(watch.read()) << "the FIFO was read";
    EXPECT_FALSE(watch.waited()) << "a thread waited on the FIFO";
    // No case reached the engine.
    EXPECT_EQ(engineLog().calls.load(), 0);
}

}  // namespace
