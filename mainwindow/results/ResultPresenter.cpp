/*
 * Puts finished recognitions in front of the user, and keeps the latest picture and the blocks
 * behind the text shown. The show functions tidy the text, emit resultShown and set the status.
 * They copy to the clipboard when auto-copy is on, then auto-save and write history when a picture
 * is given. An empty result goes only to failure, so the editor's text and lastBlocks_ stay as
 * they were. notice and failure both go through setStatus before emitting their own signal, so
 * statusText() always holds the latest text. The static text functions hold no state.
 */
#include "mainwindow/results/ResultPresenter.h"

#include "engine/BlockText.h"
#include "features/AutoSave.h"
#include "features/FieldExtraction.h"
#include "features/HistoryWriter.h"
#include "features/TypeDetection.h"
#include "layout/TableGrid.h"
#include "layout/TableText.h"
#include "layout/TextCleanup.h"
#include "mainwindow/prompts/WindowPrompts.h"
#include "settings/WindowOptions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

// A history write that fails after the result is shown replaces the status with this notice.
ResultPresenter::ResultPresenter(const WindowOptions &options, const AttachedView &view,
                                 features::HistoryWriter &history, QObject *parent)
    : QObject(parent), options_(options), view_(view), history_(history)
{
    // The history is written after the result is shown; a write that failed is said then.
    connect(&history_, &features::HistoryWriter::failed, this, [this] { notice(QStringLiteral("历史记录保存失败")); });
}

void ResultPresenter::setStatus(const QString &text)
{
    // Stored before the emit, so slots that read statusText() see the new text.
    statusText_ = text;
    emit statusChanged(text);
}

void ResultPresenter::notice(const QString &text)
{
    setStatus(text);
    emit noticeRaised(text);
}

void ResultPresenter::failure(const QString &text)
{
    setStatus(text);
    emit failureRaised(text);
}

bool ResultPresenter::showText(const QString &text, const std::vector<OcrBlock> &blocks, const QPixmap &picture)
{
    // Trimmed after the clean-up, so a text that is only whitespace once tidied counts as nothing
    // found.
    const QString shown = tidyResultText(text).trimmed();
    if (shown.isEmpty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return false;
    }
    // The blocks go with the text they gave; when nothing is shown the editor keeps its
    // text, and the blocks behind it stay too.
    lastBlocks_ = blocks;
    emit resultShown(shown);
    // The status can be overwritten twice: first by the clipboard text, then by the auto-save
    // location when files were written. For example, with auto-copy and auto-save on, the final
    // status is where the files went.
    setStatus(QStringLiteral("识别完成"));
    if (options_.auto_copy) {
        QGuiApplication::clipboard()->setText(shown, QClipboard::Clipboard);
        setStatus(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    // A null picture skips auto-save and the history entry altogether.
    if (!picture.isNull())
        autoSaveShown(picture, shown, blocks);
    return true;
}

void ResultPresenter::showNothingFound(const QString &status)
{
    // The editor keeps what it holds (an earlier result, or the user's own text): an empty
    // answer has no reason to take it away. The failure stays until the next job, so the
    // old text is not taken for this request's answer.
    failure(status);
}

void ResultPresenter::showBlocks(const std::vector<OcrBlock> &blocks, const QPixmap &picture)
{
    const BlocksView view = buildBlocksView(blocks);
    // Only shown is tested. Blocks with four-corner boxes but no text still give a view (header
    // and details), while auto-copy and auto-save below need non-empty plain text.
    if (view.shown.isEmpty()) {
        showNothingFound(QStringLiteral("识别完成(空)"));
        return;
    }
    lastBlocks_ = blocks;
    emit resultShown(view.shown);
    // The count includes every block, with or without text.
    setStatus(QStringLiteral("识别完成 (%1 个文本块)").arg(blocks.size()));
    if (options_.auto_copy && !view.plain.isEmpty()) {
        QGuiApplication::clipboard()->setText(view.plain, QClipboard::Clipboard);
        setStatus(QStringLiteral("识别完成 (已复制到剪贴板)"));
    }
    if (!picture.isNull() && !view.plain.isEmpty())
        autoSaveShown(picture, view.shown, blocks);
}

void ResultPresenter::showTable(const QVector<QStringList> &grid, const std::vector<OcrBlock> &blocks)
{
    // lastBlocks_ is replaced even though the editor and the status are left untouched, so a later
    // export reads this table's blocks.
    lastBlocks_ = blocks;
    view_.prompts().showTablePreview(grid, features::autoSaveRoot(options_.auto_save_path));
}

template <class Picture>
QString ResultPresenter::autoSaveAny(const Picture &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                                     const QString &hint)
{
    // The five save settings are read at call time, so option changes apply to the next result.
    const WindowOptions &o = options_;
    features::AutoSaveOptions saveOptions;
    saveOptions.autoSave = o.auto_save;
    saveOptions.path = o.auto_save_path;
    saveOptions.dateFolders = o.auto_save_date_folders;
    saveOptions.saveImage = o.save_original_image;
    saveOptions.saveMarkdown = o.save_markdown;
    const features::AutoSaveOutcome outcome =
        features::autoSaveResult(saveOptions, picture, text, blocks, hint, history_);
    QString saved;
    // When any path failed, the outcome's status is raised as a notice and an empty string is
    // returned, so the caller does not overwrite that notice.
    if (!outcome.failedPaths.isEmpty())
        notice(outcome.status);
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
    // The pixmap is converted to a QImage here, on the calling thread, and labelled with the
    // screenshot hint.
    const QString saved = autoSave(picture.toImage(), text, blocks, QStringLiteral("截图识别"));
    if (!saved.isEmpty())
        setStatus(saved);
}

QString ResultPresenter::shownBlockText(const std::vector<OcrBlock> &blocks)
{
    return QString::fromStdString(joinBlockText(blocks, BlockSeparator::Ends, true));
}

QString ResultPresenter::plainResultText(const std::vector<OcrBlock> &blocks)
{
    // Type detection reads the digit-repaired, trimmed text.
    const QString fixed = fixDigitConfusions(shownBlockText(blocks)).trimmed();
    const QString type = features::detectDocumentType(fixed, blocks);
    // Precedence: a Markdown table, then a field listing, then the repaired text. A table type
    // with no grid falls through to the listing check below, because its type is not "text".
    if (type == QLatin1String("table") && !buildTableGrid(blocks).isEmpty()) {
        // Without a grid the Markdown rendering degrades to plain lines, which is no table.
        const QString table = blocksToMarkdownTable(blocks).trimmed();
        if (!table.isEmpty())
            return table;
    }
    if (type != QLatin1String("text")) {
        const QString listing = features::formatStructuredResult(type, fixed).trimmed();
        if (!listing.isEmpty())
            return listing;
    }
    return fixed;
}

QString ResultPresenter::structuredSourceText(const std::vector<OcrBlock> &blocks)
{
    // Uses NewLines rather than the block ends that shownBlockText uses, so each block's text sits
    // on its own line.
    const QString text = QString::fromStdString(joinBlockText(blocks, BlockSeparator::NewLines, true));
    return fixDigitConfusions(text.trimmed());
}

QString ResultPresenter::orientationName(int angle)
{
    // Any other value, such as a negative class, gives the unknown name.
    switch (angle) {
    case 0:
        return QStringLiteral("0°");
    case 1:
        return QStringLiteral("180°");
    default:
        return QStringLiteral("未知");
    }
}

QString ResultPresenter::tidyResultText(const QString &text)
{
    return cleanTableText(fixDigitConfusions(text));
}

ResultPresenter::BlocksView ResultPresenter::buildBlocksView(const std::vector<OcrBlock> &blocks)
{
    QStringList lines;
    QStringList details;
    int position = 0;
    // position counts every block, even ones with no text or no box, so detail numbers match the
    // block's place in the list. For example, if the second of three blocks has only 4 box values,
    // details are written for blocks 1 and 3.
    for (const OcrBlock &block : blocks) {
        ++position;
        const QString text = QString::fromStdString(block.text);
        // A block without text adds no line to plain, but it still gets a detail entry when it has
        // a box.
        if (!text.isEmpty())
            lines << text;
        if (block.box.size() < 8)
            continue;
        const std::vector<int> &b = block.box;
        const QString corners = QStringLiteral("(%1,%2) - (%3,%4) - (%5,%6) - (%7,%8)")
                                    .arg(b[0])
                                    .arg(b[1])
                                    .arg(b[2])
                                    .arg(b[3])
                                    .arg(b[4])
                                    .arg(b[5])
                                    .arg(b[6])
                                    .arg(b[7]);
        details << QStringLiteral("文本块 %1: %2\n  置信度: %3\n  坐标: %4\n  角度: %5 (置信度: %6)")
                       .arg(QString::number(position), text, QString::number(double(block.score), 'f', 4), corners,
                            orientationName(block.angle), QString::number(double(block.angleScore), 'f', 4));
    }
    BlocksView view;
    view.plain = tidyResultText(lines.join(QLatin1Char('\n')));
    const QString detailText = details.join(QStringLiteral("\n\n"));
    // With no detail entries, shown is plain itself, without the headings.
    view.shown = detailText.isEmpty() ? view.plain
                                      : QStringLiteral("识别结果:\n%1\n\n详细信息:\n%2").arg(view.plain, detailText);
    return view;
}
