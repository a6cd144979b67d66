#pragma once
#include "engine/OcrBlock.h"

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class AttachedView;
class QImage;
struct WindowOptions;
namespace features {
class HistoryWriter;
}

// What the window shows of the parts' work: the status they say, and each finished
// recognition put in front of the user (the tidied text for the editor, the status, the
// clipboard when auto-copy is on, and auto-save with its history entry). It keeps what the
// window's other acts read: the picture of the latest recognition (the sticker button pins
// it) and the blocks behind the text shown (exports read their table from them). How blocks
// become the text shown is its static functions: pure, and safe on any thread.
class ResultPresenter : public QObject {
    Q_OBJECT
public:
    // options: read when a result is shown; history: where the entries of results go. Both
    // must outlive the presenter.
    ResultPresenter(const WindowOptions &options, const AttachedView &view, features::HistoryWriter &history,
                    QObject *parent = nullptr);

    // What the parts say about their work. A status text goes to the window's hidden status
    // label; a notice must be seen (the status bar shows it for a while); a failure stays
    // until the next job or result: the editor keeps its old text, which must not pass for
    // the answer of this request.
    void setStatus(const QString &text);
    void notice(const QString &text);
    void failure(const QString &text);
    // The last status text said.
    QString statusText() const { return statusText_; }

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

    // How recognised blocks become the text the window shows.

    // Each block with text, followed by its end; blocks without text add nothing, not even
    // their end.
    static QString shownBlockText(const std::vector<OcrBlock> &blocks);
    // The text shown for a plain recognition: the digit-repaired text, or, when the content
    // is recognised as a table or a document type, its Markdown table or field listing.
    static QString plainResultText(const std::vector<OcrBlock> &blocks);
    // The text handed to field extraction: every block's text on its own line, digit-repaired.
    static QString structuredSourceText(const std::vector<OcrBlock> &blocks);
    // The name of an orientation class: 0 upright, 1 turned by 180 degrees.
    static QString orientationName(int angle);
    // The coordinate view: the tidied text ("plain", what auto-copy takes) and the full view
    // with one detail entry per block that has a four-corner box ("shown").
    struct BlocksView {
        QString plain;
        QString shown;
    };
    static BlocksView buildBlocksView(const std::vector<OcrBlock> &blocks);
    // The clean-up every shown text gets.
    static QString tidyResultText(const QString &text);

signals:
    void statusChanged(const QString &text);
    void noticeRaised(const QString &text);
    void failureRaised(const QString &text);
    // The text the result editor is to show.
    void resultShown(const QString &text);

private:
    template <class Picture>
    QString autoSaveAny(const Picture &picture, const QString &text, const std::vector<OcrBlock> &blocks,
                        const QString &hint);
    void autoSaveShown(const QPixmap &picture, const QString &text, const std::vector<OcrBlock> &blocks);

    const WindowOptions &options_;
    const AttachedView &view_;
    features::HistoryWriter &history_;
    QString statusText_;
    QPixmap lastPicture_;
    std::vector<OcrBlock> lastBlocks_;
};
