// Slots that belong to no other feature: file import, the option switches, the pin, the
// layout menu and the sticker button.
#include "mainwindow/MainWindow.h"

#include "layout/Layout.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

void MainWindow::onFileClicked()
{
    // Checked before the dialog, so the user is not asked for files that could not be read.
    if (!engine) {
        QMessageBox::warning(this, QStringLiteral("警告"), QStringLiteral("OCR 引擎未初始化"), QMessageBox::Ok);
        return;
    }
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择图片或 PDF"), QString(),
        QStringLiteral("图片和 PDF 文件 (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tiff *.tif *.pdf);;所有文件 (*.*)"));
    // A cancelled dialog returns an empty list, which starts nothing.
    if (!files.isEmpty())
        processFiles(files);
}

void MainWindow::onPinClicked()
{
    // Toggled from the stored option rather than from the button's state, and the button is then
    // set to match.
    options.always_on_top = !options.always_on_top;
    pinButton->setChecked(options.always_on_top);
    Qt::WindowFlags flags = windowFlags();
    if (options.always_on_top)
        flags |= Qt::WindowStaysOnTopHint;
    else
        flags &= ~Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    // In Qt, setWindowFlags hides a visible widget, so the window is shown again before the change
    // is saved.
    show();
    saveSettings();
}

void MainWindow::onHotkeyChanged(int)
{
    // Uses the combo's text, so an appended custom hotkey is handled like a listed one; hotkeys
    // are re-registered before the new value is saved.
    options.hotkey = hotkeyCombo->currentText();
    registerHotkeys();
    saveSettings();
}

void MainWindow::onAutoSaveChanged(int state)
{
    // Any state other than Qt::Checked, a partial one included, counts as off.
    options.auto_save = state == Qt::Checked;
    if (options.auto_save) {
        // Starts from the last chosen folder, or the home folder when none was chosen yet.
        const QString start = options.auto_save_path.isEmpty() ? QDir::homePath() : options.auto_save_path;
        const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("选择自动保存目录"), start,
                                                                 QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty()) {
            options.auto_save_path = folder;
        } else {
            // A cancelled folder choice turns auto-save back off; the blocker keeps the unchecking
            // from emitting another state change.
            options.auto_save = false;
            const QSignalBlocker block(autoSaveCheck);
            autoSaveCheck->setChecked(false);
        }
    }
    // Runs for both directions, so turning auto-save off also updates the toggles and the hint.
    refreshAutoToggles();
    updateHotkeyHint();
    saveSettings();
}

void MainWindow::onAutoCopyChanged(int state)
{
    options.auto_copy = state == Qt::Checked;
    refreshAutoToggles();
    saveSettings();
}

void MainWindow::onCoordModeChanged(int state)
{
    options.coord_mode = state == Qt::Checked;
    saveSettings();
}

void MainWindow::onStickerClicked()
{
    // A null pixmap means no screenshot or imported image yet; the user is told instead of getting
    // an empty sticker.
    if (lastPixmap.isNull()) {
        QMessageBox::information(this, QStringLiteral("贴图"), QStringLiteral("请先截图或导入图片。"), QMessageBox::Ok);
        return;
    }
    showSticker(lastPixmap);
}

void MainWindow::onLayoutMenuTriggered(QAction *action)
{
    // The menu action's data carries the strategy key; "none" turns layout mode off, any other key
    // turns it on with that key.
    const QString key = action->data().toString();
    if (key == QLatin1String("none")) {
        options.layout_mode = false;
        options.layout_strategy = "none";
        layoutButton->setText(strategyDisplayName(key));
        layoutButton->setToolTip(QStringLiteral("TBPU 排版算法"));
    } else {
        options.layout_mode = true;
        options.layout_strategy = key.toStdString();
        layoutButton->setText(strategyDisplayName(key));
        for (const LayoutStrategyInfo &row : layoutStrategies()) {
            if (options.layout_strategy == row.key) {
                layoutButton->setToolTip(QStringLiteral("当前策略: %1").arg(QString::fromUtf8(row.name)));
                break;
            }
        }
    }
    // Rebuilds all sheets, including the layout button's, whose checked look depends on the layout
    // mode.
    applyStyles();
    saveSettings();
}
