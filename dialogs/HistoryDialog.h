#pragma once
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QString>
#include <QVector>

#include "features/HistoryWriter.h"

#include <functional>

class QLineEdit;
class QTableWidget;
class ThumbnailCache;

// Browsing and editing "history.json": search, copy, favourite, export, delete, clear.
// The table is filled from the history as the window's writer has it (the file with the
// changes still queued for it), afresh at every refill: nothing of the file is cached, so
// entries appended meanwhile show up at the next refill. Edits go to the writer, which
// writes them off the GUI thread in the order they were made, after the results before them. The pictures' thumbnails come from a ThumbnailCache: made off the GUI thread, each
// row's icon appears once its thumbnail is made, the rows on screen first.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for the export's file name; QFileDialog::getSaveFileName unless replaced.
    using SaveFileChooser =
        std::function<QString(QWidget *parent, const QString &caption, const QString &proposed, const QString &filter)>;

    // autoSaveRoot: the folder the export proposes. history: the writer of "history.json",
    // which must outlive the dialog. thumbnails: the cache of the pictures' thumbnails, which
    // should outlive the dialog so that the next opening finds them made; without one the
    // dialog keeps its own.
    HistoryDialog(QWidget *parent, const QString &autoSaveRoot, features::HistoryWriter &history,
                  ThumbnailCache *thumbnails = nullptr);

    void setSaveFileChooser(SaveFileChooser chooser) { chooseSaveFile = std::move(chooser); }

    QLineEdit *searchEdit() const { return search; }
    QTableWidget *historyTable() const { return table; }

    // Refills the table from the file with the current search text.
    void reloadHistoryTable();
    // The file position of the current row's entry, or -1.
    int currentHistoryIndex() const;

    // The buttons' actions.
    void copySelected();
    void toggleFavorite();
    void exportSelected();
    // Hands the folder to the desktop's file manager; says why when that fails.
    void openFolder();
    void deleteSelected();
    void clearHistory();

    // The column that carries an entry's position, content and time.
    static constexpr int kDataColumn = 2;
    static constexpr int kPositionRole = Qt::UserRole;
    static constexpr int kContentRole = Qt::UserRole + 1;
    static constexpr int kTimeRole = Qt::UserRole + 2;
    // The entry's "image", on the item of the preview column.
    static constexpr int kPictureRole = Qt::UserRole + 3;

signals:
    // The desktop's opener has answered "打开目录" (after the failure box, when it failed).
    void folderOpenAnswered(bool opened);

private:
    // The text of the current entry: its saved .txt file when readable, else the stored
    // content. False without a current row.
    bool currentText(QString &text) const;
    // The current row's entry as the table shows it.
    features::HistoryStore::EntryRef currentEntry() const;
    // A row's picture: its icon now if the thumbnail is made, else once it is.
    void showThumbnail(int row, const QString &picture, bool onScreen);
    void thumbnailReady(const QString &picture, const QImage &thumbnail);
    // The rows on screen whose thumbnails are still being made go first.
    void hurryVisibleThumbnails();

    QString root;
    features::HistoryWriter &history;
    QString folder;
    QLineEdit *search = nullptr;
    QTableWidget *table = nullptr;
    SaveFileChooser chooseSaveFile;
    ThumbnailCache *thumbnails = nullptr;
    // The rows waiting for each picture's thumbnail, since the last refill.
    QHash<QString, QVector<int>> waitingRows;
};
