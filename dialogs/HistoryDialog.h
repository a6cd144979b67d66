#pragma once
#include <QDialog>
#include <QJsonArray>
#include <QString>

#include "features/HistoryStore.h"

#include <functional>

class QLineEdit;
class QTableWidget;

// Browsing and editing "history.json": search, copy, favourite, export, delete, clear.
// Every action reads the whole file afresh, changes it, writes it back and refills the
// table; nothing is cached, so entries appended meanwhile show up at the next refill.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Asks for the export's file name; QFileDialog::getSaveFileName unless replaced.
    using SaveFileChooser = std::function<QString(QWidget *parent, const QString &caption,
                                                  const QString &proposed, const QString &filter)>;

    // autoSaveRoot: the folder the export proposes. historyFolder: where "history.json" is.
    HistoryDialog(QWidget *parent, const QString &autoSaveRoot, const QString &historyFolder);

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

signals:
    // The desktop's opener has answered "打开目录" (after the failure box, when it failed).
    void folderOpenAnswered(bool opened);

private:
    // The text of the current entry: its saved .txt file when readable, else the stored
    // content. False without a current row.
    bool currentText(QString &text) const;
    // The current row's entry as the table shows it.
    features::HistoryStore::EntryRef currentEntry() const;

    QString root;
    QString folder;
    QLineEdit *search = nullptr;
    QTableWidget *table = nullptr;
    SaveFileChooser chooseSaveFile;
};
