// The hotkey-type dialog: one row per hotkey, each set by capturing a key press or cleared.
#include "mainwindow/MainWindow.h"

#include "dialogs/HotkeyCaptureDialog.h"
#include "features/DocumentTypes.h"
#include "mainwindow/HotkeyText.h"
#include "platform/GlobalHotkeys.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared look for the set, clear and close buttons of the hotkey dialog. styleHotkeyButton applies
// it to each button on its own, so other widgets in the dialog keep their styles.
const char kHotkeyButtonSheet[] =
    "QPushButton { background-color: #F8FBFF; color: #111; border: 1px solid #9EB9DC; border-radius: 2px; padding: 3px 10px; font-weight: normal; }"
    "QPushButton:hover { background-color: #EAF3FF; border-color: #6F9DD6; }"
    "QPushButton:pressed { background-color: #DDEBFA; }";

} // namespace

QString MainWindow::hotkeyDisplayText(const QString &text)
{
    // The leading :: is needed. Inside the class, the bare name would find this static member and
    // call itself instead of the free function from HotkeyText.h.
    return ::hotkeyDisplayText(text);
}

void MainWindow::styleHotkeyButton(QPushButton *button)
{
    button->setMinimumHeight(26);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setStyleSheet(QString::fromUtf8(kHotkeyButtonSheet));
}

// "text" and "table" are read straight from options. Any other key is taken as an extraction type
// key and looked up through extractHotkey.
QString MainWindow::hotkeyOfRow(const QString &rowKey) const
{
    if (rowKey == QLatin1String("text"))
        return options.hotkey;
    if (rowKey == QLatin1String("table"))
        return options.table_hotkey;
    return extractHotkey(rowKey);
}

// Lists every row key with its current hotkey, in the same order onSetHotkeyClicked builds its
// rows. The capture checker turns this list into the map that hotkeyConflict compares against.
QList<QPair<QString, QString>> MainWindow::hotkeyRows() const
{
    QList<QPair<QString, QString>> rows;
    rows << qMakePair(QStringLiteral("text"), options.hotkey);
    rows << qMakePair(QStringLiteral("table"), options.table_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        rows << qMakePair(type.key, extractHotkey(type.key));
    return rows;
}

// Builds the same titles as the dialog rows, for use in conflict messages. A key that matches no
// row comes back unchanged.
QString MainWindow::hotkeyRowTitle(const QString &rowKey)
{
    if (rowKey == QLatin1String("text"))
        return QStringLiteral("文字识别");
    if (rowKey == QLatin1String("table"))
        return QStringLiteral("表格识别");
    for (const features::ExtractType &type : features::extractTypes()) {
        if (type.key == rowKey)
            return type.label + QStringLiteral("提取");
    }
    return rowKey;
}

// Returns an empty string when the combination may be used, otherwise the message to show. Text
// that does not parse also returns empty, because setHotkeyOfRow rejects bad formats itself.
// Comparison is on parsed modifiers and key, not on spelling. Rows whose value does not parse,
// such as cleared ones, never count as a clash. The row's own entry is skipped, so capturing its
// current hotkey again is allowed.
QString MainWindow::hotkeyConflict(const QString &rowKey, const QString &text,
                                   const QMap<QString, QString> &assigned) const
{
    quint32 modifiers = 0;
    quint32 key = 0;
    if (!parseHotkey(text, modifiers, key))
        return QString();
    for (auto it = assigned.constBegin(); it != assigned.constEnd(); ++it) {
        quint32 otherModifiers = 0;
        quint32 otherKey = 0;
        if (it.key() != rowKey && parseHotkey(it.value().trimmed(), otherModifiers, otherKey)
            && otherModifiers == modifiers && otherKey == key)
            return QStringLiteral("%1 已用于%2，请换一个组合键").arg(text, hotkeyRowTitle(it.key()));
    }
    // No GlobalHotkeys object exists until registerHotkeys first runs. Before that there is
    // nothing to probe, and the combination is accepted.
    if (!globalHotkeys)
        return QString();
    // A combination one of our own rows holds right now is free for this one: the rows are
    // registered anew as a whole when the change is applied.
    switch (globalHotkeys->probe(modifiers, key)) {
    // Only these three probe errors produce a message, each quoting the captured text. Every other
    // result falls through to the default branch.
    case GlobalHotkeys::ErrorAccess:
        return QStringLiteral("%1 已被其他程序占用，请换一个组合键").arg(text);
    case GlobalHotkeys::ErrorReserved:
        return QStringLiteral("%1 由系统保留（切换控制台），请换一个组合键").arg(text);
    case GlobalHotkeys::ErrorNoKey:
        return QStringLiteral("%1 在当前键盘布局中没有对应的键").arg(text);
    default:
        // No display to ask (or an answer nobody can act on): registration reports it.
        return QString();
    }
}

// Only writes the value. Registering, the status hint and saving are left to storeHotkeyOfRow.
void MainWindow::assignHotkeyOfRow(const QString &rowKey, const QString &text)
{
    if (rowKey == QLatin1String("text")) {
        options.hotkey = text;
        // The combo mirrors the text hotkey; its own handler must not run for this change.
        if (hotkeyCombo) {
            const QSignalBlocker block(hotkeyCombo);
            // A captured hotkey that is not among the combo's items is appended first. Without
            // that, findText would return -1 and setCurrentIndex would clear the selection.
            if (hotkeyCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                hotkeyCombo->addItem(text);
            hotkeyCombo->setCurrentIndex(hotkeyCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        }
    } else if (rowKey == QLatin1String("table")) {
        options.table_hotkey = text;
    } else {
        // Extraction-type storage replaces blank text with "无" and also copies the "id_card" value
        // into its own option.
        setExtractHotkey(rowKey, text);
    }
}

// The order matters. The value must be in options before registerHotkeys reads them.
// registerHotkeys unregisters every row before registering, so a combination moved from one row to
// another is released before it is claimed again.
void MainWindow::storeHotkeyOfRow(const QString &rowKey, const QString &text)
{
    assignHotkeyOfRow(rowKey, text);
    registerHotkeys();
    updateHotkeyHint();
    saveSettings();
}

bool MainWindow::setHotkeyOfRow(QWidget *dialogParent, const QString &rowKey, const QString &title)
{
    HotkeyCaptureDialog capture(dialogParent, QStringLiteral("请直接按新的") + title + QStringLiteral("热键"));
    // The checker rebuilds the map from hotkeyRows on every call, so it sees values stored earlier
    // in the same dialog session.
    capture.setChecker([this, rowKey](const QString &text) {
        QMap<QString, QString> assigned;
        for (const auto &row : hotkeyRows())
            assigned.insert(row.first, row.second);
        return hotkeyConflict(rowKey, text, assigned);
    });
    if (capture.exec() != QDialog::Accepted)
        return false;
    const QString text = capture.hotkey().trimmed();
    // An accepted capture with no text (or only spaces) is treated as no change.
    if (text.isEmpty())
        return false;
    quint32 modifiers = 0;
    quint32 key = 0;
    // This is the only format check. The checker passes unparsable text as conflict-free, so
    // without this step a malformed hotkey would be stored.
    if (!parseHotkey(text, modifiers, key)) {
        QMessageBox::warning(this, QStringLiteral("设置热键"), QStringLiteral("热键格式无效，请重新设置。"), QMessageBox::Ok);
        return false;
    }
    storeHotkeyOfRow(rowKey, text);
    return true;
}

void MainWindow::clearHotkeyOfRow(const QString &rowKey)
{
    // Clearing stores "无", the same value setExtractHotkey substitutes for blank text. It then
    // goes through the same register, hint and save path as setting a hotkey.
    storeHotkeyOfRow(rowKey, QStringLiteral("无"));
}

void MainWindow::onSetHotkeyClicked()
{
    // The dialog lives on the stack for the duration of exec. Every set or clear takes effect and
    // is saved at once, and Close only rejects the dialog, so nothing is rolled back.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("设置热键"));
    dialog.setModal(true);
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.resize(520, 430);
    dialog.setObjectName(QStringLiteral("hotkeyTypeDialog"));

    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("请选择要设置的热键类型"), &dialog);
    heading->setStyleSheet(QStringLiteral("font-size: 13px; color: #111;"));
    layout->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 4, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    // Four equal-stretch columns: title, current value, set button, clear button.
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    layout->addLayout(grid);

    QMap<QString, QLabel *> valueLabels;
    // The lambda captures by reference, which is fine because it runs only while this function
    // builds the dialog. The button slots capture the dialog and value label, all owned by the
    // dialog that is their connection context, so they cannot outlive them.
    auto addHotkeyTypeRow = [&](const QString &key, const QString &title, const QString &hotkey) {
        const int row = grid->rowCount();
        auto *titleLabel = new QLabel(title, &dialog);
        auto *valueLabel = new QLabel(hotkeyDisplayText(hotkey), &dialog);
        valueLabel->setObjectName(QStringLiteral("hotkeyValue_") + key);
        for (QLabel *label : {titleLabel, valueLabel})
            label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        valueLabel->setStyleSheet(QStringLiteral("color:#555;"));
        auto *setButton = new QPushButton(QStringLiteral("设置"), &dialog);
        setButton->setObjectName(QStringLiteral("hotkeySet_") + key);
        auto *clearButton = new QPushButton(QStringLiteral("清空"), &dialog);
        clearButton->setObjectName(QStringLiteral("hotkeyClear_") + key);
        styleHotkeyButton(setButton);
        styleHotkeyButton(clearButton);
        grid->addWidget(titleLabel, row, 0);
        grid->addWidget(valueLabel, row, 1);
        grid->addWidget(setButton, row, 2);
        grid->addWidget(clearButton, row, 3);
        valueLabels.insert(key, valueLabel);
        connect(setButton, &QPushButton::clicked, &dialog, [this, &dialog, key, title, valueLabel] {
            // After a successful set, the label is refreshed from hotkeyOfRow rather than from the
            // captured text, so it shows the value exactly as stored.
            if (setHotkeyOfRow(&dialog, key, title))
                valueLabel->setText(hotkeyDisplayText(hotkeyOfRow(key)));
        });
        connect(clearButton, &QPushButton::clicked, &dialog, [this, key, valueLabel] {
            clearHotkeyOfRow(key);
            // The label gets a fixed text rather than going through hotkeyDisplayText of the
            // stored value.
            valueLabel->setText(QStringLiteral("未设置"));
        });
    };

    // The row order and titles here must match hotkeyRows and hotkeyRowTitle, so that conflict
    // messages name the same rows the user sees.
    addHotkeyTypeRow(QStringLiteral("text"), QStringLiteral("文字识别"), options.hotkey);
    addHotkeyTypeRow(QStringLiteral("table"), QStringLiteral("表格识别"), options.table_hotkey);
    for (const features::ExtractType &type : features::extractTypes())
        addHotkeyTypeRow(type.key, type.label + QStringLiteral("提取"), extractHotkey(type.key));

    layout->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    auto *close = new QPushButton(QStringLiteral("关闭"), &dialog);
    styleHotkeyButton(close);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Blocks until Close or the window's close button rejects the dialog. There is no accept path.
    dialog.exec();
}
