#pragma once
#include <QString>

class QTextEdit;

// Changes of the result editor's text that the user asked for through a menu or a dialog.
// QTextEdit::setPlainText and clear() empty the undo history: after them Ctrl+Z could not
// bring the text back. These go through a text cursor instead, each as one undo step.

// The whole text replaced by plain text (formats of the old text dropped).
void replaceWholeText(QTextEdit *editor, const QString &text);
