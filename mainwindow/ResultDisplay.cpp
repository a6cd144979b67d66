// Putting a finished recognition in front of the user: editor, status, clipboard, auto-save.
#include "mainwindow/MainWindow.h"

#include "features/AutoSave.h"
#include "features/HistoryStore.h"
#include "mainwindow/ResultText.h"

#include <QApplication>
#include <QClipboard>
#include <QTextEdit>

void MainWindow::showTextResult(const QString &text)
{
    // Text that is only whitespace after tidying counts as empty: the editor is cleared and the
    // status says so, with no copy and no auto-save.
    const QString shown = tidyResultText(text).trimmed();
    setResultText(shown);
    if (shown.isEmpty()) {
        setStatus(QStringLiteral("识别完成(空)"));
        return;
    }
    setStatus(QStringLiteral("识别完成"));
    if (options.auto_copy) {
        QApplication::clipboard()->setText(shown, QClipboard::Clipboard);
        setStatus(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    // Auto-save needs the captured picture; with none held, the text is only shown.
    if (!lastPixmap.isNull())
        autoSaveResult(lastPixmap, shown);
}

void MainWindow::showBlocksResult(const std::vector<OcrBlock> &blocks)
{
    // The blocks are stored first so that exports and auto-save see the blocks behind this text.
    lastBlocks = blocks;
    const BlocksView view = buildBlocksView(blocks);
    setResultText(view.shown);
    setStatus(QStringLiteral("识别完成 (%1 个文本块)").arg(blocks.size()));
    if (options.auto_copy && !view.plain.isEmpty()) {
        QApplication::clipboard()->setText(view.plain, QClipboard::Clipboard);
        setStatus(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    // Auto-save is skipped when the blocks give no plain text, and when it runs it stores the
    // shown view rather than the plain text.
    if (!lastPixmap.isNull() && !view.plain.isEmpty())
        autoSaveResult(lastPixmap, view.shown);
}

void MainWindow::autoSaveResult(const QPixmap &image, const QString &text)
{
    features::AutoSaveOptions saveOptions;
    saveOptions.autoSave = options.auto_save;
    saveOptions.path = options.auto_save_path;
    saveOptions.dateFolders = options.auto_save_date_folders;
    saveOptions.saveImage = options.save_original_image;
    saveOptions.saveMarkdown = options.save_markdown;
    features::HistoryStore history;
    const features::AutoSaveOutcome outcome = features::autoSaveResult(
        saveOptions, image.toImage(), text, lastBlocks, QStringLiteral("截图识别"), history);
    // A failed path is raised as a notice, while a clean save only updates the status line, and
    // only when it has something to say.
    if (!outcome.failedPaths.isEmpty())
        showNotice(outcome.status);
    else if (!outcome.status.isEmpty())
        setStatus(outcome.status);
    if (!outcome.historySaved)
        showNotice(QStringLiteral("历史记录保存失败"));
}
