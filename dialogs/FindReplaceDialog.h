#pragma once
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTextEdit;

// Find and replace over the result editor. It stays open until the user closes it.
class FindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    FindReplaceDialog(QTextEdit *editor, QWidget *parent = nullptr);

    QLineEdit *findEdit() const { return findEdit_; }
    QLineEdit *replaceEdit() const { return replaceEdit_; }
    QCheckBox *caseCheck() const { return caseCheck_; }

    // Selects the next occurrence after the cursor; at the end it starts once more from the
    // top of the document.
    void findNextInEditor();
    // Replaces every occurrence in the whole text, as one step Ctrl+Z takes back.
    void replaceAllInEditor();

private:
    QTextEdit *editor_;
    QLineEdit *findEdit_;
    QLineEdit *replaceEdit_;
    QCheckBox *caseCheck_;
};
