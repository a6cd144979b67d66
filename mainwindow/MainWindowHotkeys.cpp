// System-wide hotkeys of the window, their dispatch, and the hotkey hint of the status bar.
#include "mainwindow/MainWindow.h"

#include "features/DocumentTypes.h"
#include "mainwindow/HotkeyText.h"
#include "platform/GlobalHotkeys.h"

#include <QDir>
#include <QLabel>
#include <QTimer>

#include <cstdio>

namespace {

// Ids of the two fixed hotkeys. Extraction type i gets kFirstTypeHotkeyId + i, so with three types
// the ids are 20, 21 and 22.
constexpr int kTextHotkeyId = 1;
constexpr int kTableHotkeyId = 2;
constexpr int kFirstTypeHotkeyId = 20;

// Writes the raw bytes and a newline, then flushes at once so each log line appears immediately.
void printLine(FILE *stream, const QByteArray &line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

// Returns true only when registration succeeds. A "no hotkey" value returns false quietly.
// Unparsable text or a refused registration also return false, after a line on stderr.
// globalHotkeys is dereferenced without a check, so registerHotkeys must have created it first.
bool MainWindow::registerOneHotkey(int id, const QString &text, const QString &name)
{
    const QString hotkeyText = text.trimmed();
    if (isNoHotkey(hotkeyText))
        return false;
    quint32 modifiers = 0;
    quint32 key = 0;
    if (!parseHotkey(hotkeyText, modifiers, key)) {
        printLine(stderr, "Failed to parse hotkey: " + hotkeyText.toLocal8Bit());
        return false;
    }
    int error = 0;
    if (!globalHotkeys->registerHotkey(id, modifiers, key, &error)) {
        // The usual cause is another program holding the combination; the other causes are
        // named, so nobody goes looking for a program that is not there.
        QString note = QStringLiteral(" (可能被其他程序占用)");
        // Error codes not named below keep the default note.
        if (error == GlobalHotkeys::ErrorNoDisplay)
            note = QStringLiteral(" (no X11 display)");
        else if (error == GlobalHotkeys::ErrorReserved)
            note = QStringLiteral(" (reserved by the X server)");
        else if (error == GlobalHotkeys::ErrorNoKey)
            note = QStringLiteral(" (no such key on this keyboard)");
        printLine(stderr, "RegisterHotKey failed for " + hotkeyText.toLocal8Bit() + ", error="
                              + QByteArray::number(error) + note.toLocal8Bit());
        return false;
    }
    printLine(stdout, name.toLocal8Bit() + " hotkey registered: " + hotkeyText.toLocal8Bit());
    return true;
}

void MainWindow::registerHotkeys()
{
    // Clearing the old registrations first frees every id and combination before the new set is
    // registered.
    unregisterHotkeys();
    // The GlobalHotkeys object is created once and connected only at creation. Repeated calls
    // therefore never stack duplicate activated connections.
    if (!globalHotkeys) {
        globalHotkeys = new GlobalHotkeys(this);
        connect(globalHotkeys, &GlobalHotkeys::activated, this, &MainWindow::onHotkeyActivated);
    }
    // Only the text and table results are remembered. The type results are not kept, which is why
    // unregisterHotkeys releases every type id without checking.
    textHotkeyRegistered = registerOneHotkey(kTextHotkeyId, options.hotkey, QStringLiteral("Text OCR"));
    tableHotkeyRegistered = registerOneHotkey(kTableHotkeyId, options.table_hotkey, QStringLiteral("Table OCR"));
    const QList<features::ExtractType> types = features::extractTypes();
    for (int i = 0; i < types.size(); ++i)
        registerOneHotkey(kFirstTypeHotkeyId + i, extractHotkey(types[i].key), types[i].label);
}

void MainWindow::unregisterHotkeys()
{
    if (!globalHotkeys) {
        textHotkeyRegistered = false;
        tableHotkeyRegistered = false;
        return;
    }
    if (textHotkeyRegistered) {
        globalHotkeys->unregisterHotkey(kTextHotkeyId);
        textHotkeyRegistered = false;
    }
    if (tableHotkeyRegistered) {
        globalHotkeys->unregisterHotkey(kTableHotkeyId);
        tableHotkeyRegistered = false;
    }
    // Uses the current length of the type list. It releases the same ids registerHotkeys used only
    // if that list has not changed in between.
    const int typeCount = features::extractTypes().size();
    for (int i = 0; i < typeCount; ++i)
        globalHotkeys->unregisterHotkey(kFirstTypeHotkeyId + i);
}

bool MainWindow::isHotkeyRegistered(int id) const
{
    return globalHotkeys && globalHotkeys->isRegistered(id);
}

// Maps an id back to its action. Ids outside 1, 2 and the type range are ignored; with three
// types, id 23 gives i = 3 and does nothing.
void MainWindow::onHotkeyActivated(int id)
{
    if (id == kTextHotkeyId) {
        startScreenshot(captureMode);
        return;
    }
    if (id == kTableHotkeyId) {
        onTableScreenshotClicked();
        return;
    }
    const QList<features::ExtractType> types = features::extractTypes();
    const int i = id - kFirstTypeHotkeyId;
    if (i >= 0 && i < types.size())
        extractionScreenshot(types[i].key);
}

// Blank text is stored as "无". The "id_card" type is also copied into options.id_card_hotkey.
void MainWindow::setExtractHotkey(const QString &typeKey, const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString value = trimmed.isEmpty() ? QStringLiteral("无") : trimmed;
    options.extractHotkeys[typeKey] = value;
    if (typeKey == QLatin1String("id_card"))
        options.id_card_hotkey = value;
}

void MainWindow::updateHotkeyHint()
{
    saveLocationText = options.auto_save_path.isEmpty()
                           ? QString()
                           : QStringLiteral("保存位置: ") + QDir::toNativeSeparators(options.auto_save_path);
    // A notice on show keeps the label until its time is up; the location comes back then.
    if (saveLocationLabel && currentNotice.isEmpty()) {
        saveLocationLabel->setText(saveLocationText);
        saveLocationLabel->setToolTip(saveLocationText);
    }

    QStringList parts;
    auto addPart = [&parts](const QString &name, const QString &hotkey) {
        if (!isNoHotkey(hotkey))
            parts << name + QLatin1Char(' ') + hotkey.trimmed();
    };
    addPart(QStringLiteral("文字"), options.hotkey);
    addPart(QStringLiteral("表格"), options.table_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        addPart(type.label, extractHotkey(type.key));
    hotkeyHintText = parts.isEmpty() ? QStringLiteral("快捷键未设置")
                                     : QStringLiteral("快捷键  ") + parts.join(QStringLiteral("   "));
    // Restarts the scroll at the beginning of the new text.
    hintOffset = 0;
    if (hotkeyHintLabel) {
        hotkeyHintLabel->setToolTip(hotkeyHintText);
        hotkeyHintLabel->setVisible(true);
    }
    // The timer is started once and then keeps running. The direct call shows the new text at once
    // instead of after the first 260 ms tick.
    if (hintTimer && !hintTimer->isActive())
        hintTimer->start();
    scrollHotkeyHint();
}

void MainWindow::scrollHotkeyHint()
{
    if (!hotkeyHintLabel)
        return;
    QString t = hotkeyHintText.trimmed();
    if (t.isEmpty())
        t = QStringLiteral("快捷键未设置");
    const QString p = t + QStringLiteral("      ");
    // A text whose padded form is under 19 characters is shown still. Longer text scrolls: an
    // 18-character window over p + p moves one character per tick and wraps when hintOffset
    // reaches p.size(). With a 30-character p, offset 25 shows the last 5 characters of p followed
    // by the first 13 of its repeat.
    if (p.size() < 19) {
        hotkeyHintLabel->setText(t);
        return;
    }
    if (hintOffset >= p.size())
        hintOffset = 0;
    hotkeyHintLabel->setText((p + p).mid(hintOffset, 18));
    ++hintOffset;
}
