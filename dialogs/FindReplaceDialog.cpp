/*
 * Finds and replaces text in a QTextEdit that the dialog does not own. The find field, the replace
 * field and the case box are read afresh at each click, so a change to them takes effect on the
 * next click. Finding moves the editor's own selection, while replacing rewrites the whole plain
 * text in one edit.
 */
#include "dialogs/FindReplaceDialog.h"

#include "widgets/UndoableEdit.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

FindReplaceDialog::FindReplaceDialog(QTextEdit *editor, QWidget *parent) : QDialog(parent), editor_(editor)
{
    setWindowTitle(QStringLiteral("查找/替换"));
    // Removes the title bar's "?" button, since the dialog has no context help.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *form = new QFormLayout(this);
    findEdit_ = new QLineEdit;
    replaceEdit_ = new QLineEdit;
    caseCheck_ = new QCheckBox(QStringLiteral("区分大小写"));
    form->addRow(QStringLiteral("查找"), findEdit_);
    form->addRow(QStringLiteral("替换为"), replaceEdit_);
    form->addRow(caseCheck_);
    auto *buttons = new QHBoxLayout;
    auto *findButton = new QPushButton(QStringLiteral("查找下一个"));
    auto *replaceButton = new QPushButton(QStringLiteral("全部替换"));
    // Return in the search field searches on; replacing everything takes a deliberate click.
    findButton->setDefault(true);
    replaceButton->setAutoDefault(false);
    buttons->addWidget(findButton);
    buttons->addWidget(replaceButton);
    form->addRow(buttons);
    connect(findButton, &QPushButton::clicked, this, &FindReplaceDialog::findNextInEditor);
    connect(replaceButton, &QPushButton::clicked, this, &FindReplaceDialog::replaceAllInEditor);
}

void FindReplaceDialog::findNextInEditor()
{
    const QString needle = findEdit_->text();
    if (needle.isEmpty())
        return;
    QTextDocument::FindFlags flags;
    if (caseCheck_->isChecked())
        flags |= QTextDocument::FindCaseSensitively;
    // find searches forward from the editor's cursor and selects the match. Only when nothing
    // matches after the cursor does the search start again from the top.
    if (editor_->find(needle, flags))
        return;
    editor_->moveCursor(QTextCursor::Start);
    editor_->find(needle, flags);
}

void FindReplaceDialog::replaceAllInEditor()
{
    const QString needle = findEdit_->text();
    if (needle.isEmpty())
        return;
    QString text = editor_->toPlainText();
    // The replacement runs over the plain text. For example, with "Ab" to find, the case box off
    // and "x" to replace with, "ab AB" becomes "x x".
    text.replace(needle, replaceEdit_->text(), caseCheck_->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive);
    replaceWholeText(editor_, text);
}
