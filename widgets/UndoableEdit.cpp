#include "widgets/UndoableEdit.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

void replaceWholeText(QTextEdit *editor, const QString &text)
{
    QTextCursor cursor(editor->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    // Plain text as setPlainText would leave it: no character or paragraph format carried
    // over from a pasted rich text (the new paragraphs take the first one's format).
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.insertText(text, QTextCharFormat());
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::Start);
    editor->setTextCursor(cursor);
}
