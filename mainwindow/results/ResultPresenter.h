#pragma once
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QVector>

#include <vector>

class AttachedView;
class QImage;
class StatusLine;
class WindowSettings;
namespace features {
class HistoryWriter;
}

// Puts a finished recognition in front of the user: the tidied text for the editor, the
// status, the clipboard when auto-copy is on, and auto-save with its history entry. It keeps
// what the window's other acts read: the picture of the latest recognition (the sticker
// button pins it) and the blocks behind the text shown (exports read their table from them).
class ResultPresenter : public QObject {
    Q_OBJECT
public:
    // history: where the entries of results go; it must outlive the presenter.
    ResultPresenter(const WindowSettings &settings, StatusLine &status, const AttachedView &view,
                    features::HistoryWriter &history, QObject *parent = nullptr);

    // The picture a recognition starts with (or, for a file, the one it read).
    void notePicture(const QPixmap &picture) { lastPicture_ = picture; }
    const QPixmap &lastPicture() const { return lastPicture_; }
    const std::vector<OcrBlock> &lastBlocks() const { return lastBlocks_; }

    // Shows the tidied text, with the blocks it came from; picture, when not null, is saved
    // with it (auto-save and history). False, and the editor and the blocks behind it left
    // as they were, when nothing is left of the text.
    bool showText(const QString &text, const std::vector<OcrBlock> &blocks, const QPixmap &picture);
    // The coordinate view of the blocks: the text followed by one entry per block.
    void showBlocks(const std::vector<OcrBlock> &blocks, const QPixmap &picture);
    // A recognition that found no text: said in the status, the editor keeps what it holds.
    void showNothingFound(const QString &status);
    // A table for checking and exporting, in the preview (the editor is not touched).
    void showTable(const QVector<QStringList> &grid, const std::vector<OcrBlock> &blocks);

    // Auto-save of a result (when on) and its history entry; failures are said as notices
    // (the history's when its writer has tried).
    // Returns the status text that says where the files went (empty when none were
    // written). The picture is a QImage, or its PNG bytes when a worker has encoded it.
    QString autoSave(const QImage &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                     const QString &hint);
    QString autoSave(const QByteArray &png, const QString &text, const std::vector<OcrBlock> &blocks,
                     const QString &hint);

signals:
    // The text the result editor is to show.
    void resultShown(const QString &text);

private:
    template <class Picture>
    QString autoSaveAny(const Picture &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                        const QString &hint);
    void autoSaveShown(const QPixmap &picture, const QString &text, const std::vector<OcrBlock> &blocks);

    const WindowSettings &settings_;
    StatusLine &status_;
    const AttachedView &view_;
    features::HistoryWriter &history_;
    QPixmap lastPicture_;
    std::vector<OcrBlock> lastBlocks_;
};
