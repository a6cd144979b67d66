#pragma once
#include <QDialog>
#include <QStringList>
#include <QVector>

class QTableWidget;

// A recognised table for checking and correcting before it leaves the program: cells are
// edited in place (double click or F2), and the table as edited is copied or exported as
// CSV, DOCX or XLSX. Corrections stay in the dialog; the main window's result is not touched.
class TablePreviewDialog : public QDialog {
    Q_OBJECT
public:
    // exportFolder: where the export file dialogs propose to save.
    TablePreviewDialog(const QVector<QStringList> &grid, const QString &exportFolder, QWidget *parent = nullptr);

    QTableWidget *table() const { return table_; }

    void copyTable();
    void exportCsv();
    void exportDocx();
    void exportXlsx();

private:
    // The chosen file, with the suffix added when missing; empty when the user cancelled.
    // Replacing an existing file is always confirmed for the name written, suffix included.
    QString askFile(const QString &caption, const QString &suffix, const QString &filter);
    // The outcome: "已导出。" or "无法写入文件。".
    void report(const QString &caption, bool written);

    QTableWidget *table_ = nullptr;
    QString exportFolder_;
};

// Every cell's text, rows × columns of the widget; an empty text where a cell has no item.
QVector<QStringList> tableWidgetRows(const QTableWidget *table);
// The rows as text: cells joined by tabs, rows by line feeds, no final line feed.
QString tableWidgetText(const QTableWidget *table);
