#include "mainwindow/results/ResultPresenter.h"

#include "features/AutoSave.h"
#include "features/HistoryWriter.h"
#include "mainwindow/options/WindowSettings.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "mainwindow/results/ResultText.h"
#include "mainwindow/results/StatusLine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

ResultPresenter::ResultPresenter(const WindowSettings &settings, StatusLine &status, const AttachedView &view,
                                 features::HistoryWriter &history, QObject *parent)
    : QObject(parent), settings_(settings), status_(status), view_(view), history_(history)
{
    // The history is written after the result is shown; a write that failed is said then.
    connect(&history_, &features::HistoryWriter::failed, this,
            [this] { status_.notice(QStringLiteral("历史记录保存失败")); });
}

bool ResultPresenter::showText(const QString &text, const std::vector<OcrBlock> &blocks, const QPixmap &picture)
{
    const QString shown = tidyResultText(text).trimmed();
    if (shown.isEmpty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return false;
    }
    // The blocks go with the text they gave; when nothing is shown the editor keeps its
    // text, and the blocks behind it stay too.
    lastBlocks_ = blocks;
    emit resultShown(shown);
    status_.set(QStringLiteral("识别完成"));
    if (settings_.options().auto_copy) {
        QGuiApplication::clipboard()->setText(shown, QClipboard::Clipboard);
        status_.set(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    if (!picture.isNull())
        autoSaveShown(picture, shown, blocks);
    return true;
}

void ResultPresenter::showNothingFound(const QString &status)
{
    // The editor keeps what it holds (an earlier result, or the user's own text): an empty
    // answer has no reason to take it away. The failure stays until the next job, so the
    // old text is not taken for this request's answer.
    status_.failure(status);
}

void ResultPresenter::showBlocks(const std::vector<OcrBlock> &blocks, const QPixmap &picture)
{
    const BlocksView view = buildBlocksView(blocks);
    if (view.shown.isEmpty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return;
    }
    lastBlocks_ = blocks;
    emit resultShown(view.shown);
    status_.set(QStringLiteral("识别完成 (%1 个文本块)").arg(blocks.size()));
    if (settings_.options().auto_copy && !view.plain.isEmpty()) {
        QGuiApplication::clipboard()->setText(view.plain, QClipboard::Clipboard);
        status_.set(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    if (!picture.isNull() && !view.plain.isEmpty())
        autoSaveShown(picture, view.shown, blocks);
}

void ResultPresenter::showTable(const QVector<QStringList> &grid, const std::vector<OcrBlock> &blocks)
{
    lastBlocks_ = blocks;
    view_.prompts().showTablePreview(grid, features::autoSaveRoot(settings_.options().auto_save_path));
}

template <class Picture>
QString ResultPresenter::autoSaveAny(const Picture &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                                     const QString &hint)
{
    const WindowOptions &o = settings_.options();
    features::AutoSaveOptions saveOptions;
    saveOptions.autoSave = o.auto_save;
    saveOptions.path = o.auto_save_path;
    saveOptions.dateFolders = o.auto_save_date_folders;
    saveOptions.saveImage = o.save_original_image;
    saveOptions.saveMarkdown = o.save_markdown;
    const features::AutoSaveOutcome outcome =
        features::autoSaveResult(saveOptions, picture, text, blocks, hint, history_);
    QString saved;
    if (!outcome.failedPaths.isEmpty())
        status_.notice(outcome.status);
    else
        saved = outcome.status;
    return saved;
}

QString ResultPresenter::autoSave(const QImage &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                                  const QString &hint)
{
    return autoSaveAny(picture, text, blocks, hint);
}

QString ResultPresenter::autoSave(const QByteArray &png, const QString &text, const std::vector<OcrBlock> &blocks,
                                  const QString &hint)
{
    return autoSaveAny(png, text, blocks, hint);
}

void ResultPresenter::autoSaveShown(const QPixmap &picture, const QString &text, const std::vector<OcrBlock> &blocks)
{
    const QString saved = autoSave(picture.toImage(), text, blocks, QStringLiteral("截图识别"));
    if (!saved.isEmpty())
        status_.set(saved);
}
