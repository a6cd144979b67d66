/*
 * Asks which pages of PDFs to recognise and whether to also write a searchable PDF. A one-page PDF
 * gets a question box with a checkbox. A longer one gets a dialog with a free-text page field. A
 * batch gets one field per PDF, each prefilled with "all". Each function runs its dialog modally
 * and copies the widgets into a plain answer struct; the page text is passed on as typed and is
 * not parsed here.
 */
#include "dialogs/PdfPageDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSelectionHint = QStringLiteral("格式说明：单个页码用逗号分隔，范围用连字符，all 表示全部");

// Created without a parent; the message box or layout it is added to takes ownership. It starts
// unchecked in every dialog.
QCheckBox *searchableCheck()
{
    auto *check = new QCheckBox(QStringLiteral("输出可搜索 PDF"));
    check->setToolTip(QStringLiteral("生成带文字层的 PDF，可在阅读器中搜索、复制文字"));
    check->setChecked(false);
    return check;
}

QLabel *selectionHint()
{
    auto *hint = new QLabel(kSelectionHint);
    // In points, as the question above it is: a size in pixels grows with Qt's scale while
    // the question's does not, and under QT_SCREEN_SCALE_FACTORS the hint would outgrow it.
    hint->setStyleSheet(QStringLiteral("color: gray; font-size: 7.5pt;"));
    return hint;
}

// The box is created without a parent and gets one when it is added to the dialog's layout.
QDialogButtonBox *okCancel(QDialog &dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

PdfPagesAnswer askSinglePage(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("PDF 识别"), QStringLiteral("PDF 共 1 页，是否识别？"),
                    QMessageBox::NoButton, parent);
    QCheckBox *check = searchableCheck();
    box.setCheckBox(check);
    QPushButton *recognise = box.addButton(QStringLiteral("识别"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(recognise);
    box.exec();
    PdfPagesAnswer answer;
    // Any other button, or closing the box without pressing "识别", gives false.
    answer.accepted = box.clickedButton() == recognise;
    // The checkbox belongs to the box, which is still alive here, so it is read before the box
    // goes out of scope.
    answer.searchable = check->isChecked();
    return answer;
}

}  // namespace

PdfPagesAnswer askPdfPages(QWidget *parent, int pageCount)
{
    // Only a count of exactly 1 takes the short path and leaves selection empty. Any other count,
    // 0 included, opens the page dialog.
    if (pageCount == 1)
        return askSinglePage(parent);
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("选择 PDF 页码"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setMinimumWidth(350);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(QStringLiteral("PDF 共 %1 页\n请输入要识别的页码（支持格式：1, 2-5, all）：").arg(pageCount)));
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(QStringLiteral("例如: 1, 2-5, 6-10 或 all"));
    layout->addWidget(edit);
    layout->addWidget(selectionHint());
    QCheckBox *check = searchableCheck();
    layout->addWidget(check);
    layout->addWidget(okCancel(dialog));

    PdfPagesAnswer answer;
    // The fields are read whatever exec() returns, so a cancelled answer still carries the typed
    // text. Callers decide by accepted.
    answer.accepted = dialog.exec() == QDialog::Accepted;
    answer.selection = edit->text();
    answer.searchable = check->isChecked();
    return answer;
}

BatchPagesAnswer askBatchPdfPages(QWidget *parent, int pdfCount, const QList<QPair<QString, int>> &rows)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("批量 PDF 页码选择"));
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
    dialog.setMinimumWidth(500);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("共 %1 个 PDF 文件，请为每个 PDF 设置要识别的页码。").arg(pdfCount)));

    QList<QPair<QString, QLineEdit *>> edits;
    for (const auto &row : rows) {
        auto *line = new QHBoxLayout;
        // Shows only the file name and page count. For example, "/a/b/report.pdf" with 12 pages
        // gives "report.pdf (12 页):". The full path is kept as the field's tooltip.
        auto *label = new QLabel(QFileInfo(row.first).fileName() + QStringLiteral(" (%1 页):").arg(row.second));
        label->setMinimumWidth(150);
        // Each row starts at "all", so accepting without edits selects every page of every listed
        // PDF.
        auto *edit = new QLineEdit(QStringLiteral("all"));
        edit->setPlaceholderText(QStringLiteral("all 或 1,2-5"));
        edit->setToolTip(row.first);
        line->addWidget(label);
        line->addWidget(edit);
        layout->addLayout(line);
        edits.append({row.first, edit});
    }
    QCheckBox *check = searchableCheck();
    layout->addWidget(check);
    layout->addWidget(selectionHint());
    layout->addWidget(okCancel(dialog));

    BatchPagesAnswer answer;
    // On cancel the answer keeps its defaults: not accepted, not searchable, and no selections.
    if (dialog.exec() != QDialog::Accepted)
        return answer;
    answer.accepted = true;
    answer.searchable = check->isChecked();
    for (const auto &entry : edits)
        answer.selections.insert(entry.first, entry.second->text());
    return answer;
}
