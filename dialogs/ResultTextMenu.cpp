/*
 * Builds and runs the result editor's context menu. build() makes a fresh QMenu and stores each
 * action's Command as int data. It enables each action from the editor's current selection and
 * emptiness. exec() shows the menu, maps the chosen action back to a Command and passes it to
 * run(). The "排版" clean-ups take the selection or the whole text through sourceText(), pass it to
 * a clean-up function and write the result back through replaceSourceText(). The copy-as commands
 * only fill the clipboard.
 */
#include "dialogs/ResultTextMenu.h"

#include "dialogs/FindReplaceDialog.h"
#include "widgets/UndoableEdit.h"
#include "features/TextTidy.h"
#include "layout/TableText.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

// Keeps both pointers without owning them, so the editor and the parent must outlive this object.
ResultTextMenu::ResultTextMenu(QTextEdit *editor, QWidget *parent) : editor_(editor), parent_(parent) {}

QMenu *ResultTextMenu::build() const
{
    // Parented to parent_, yet handed to the caller to delete. exec() does this through a
    // unique_ptr.
    auto *menu = new QMenu(parent_);
    menu->setStyleSheet(QStringLiteral("QMenu { font-size: 13px; padding: 4px 8px; }QMenu::item { padding: 4px 20px; }"
                                       "QMenu::item:selected { background: #E6EDFC; }"));
    // Sampled once at build time, so the enabled states do not follow edits made while the menu is
    // open.
    const bool hasSelection = editor_->textCursor().hasSelection();
    const bool hasText = !editor_->document()->isEmpty();
    // Used for the submenu too, so the clean-up actions also carry their Command for exec() to
    // read back.
    auto add = [](QMenu *to, const QString &text, Command command, bool enabled) {
        QAction *action = to->addAction(text);
        action->setData(int(command));
        action->setEnabled(enabled);
    };
    add(menu, QStringLiteral("复制"), Copy, hasSelection);
    add(menu, QStringLiteral("复制全部"), CopyAll, hasText);
    add(menu, QStringLiteral("剪切"), Cut, hasSelection);
    // Always enabled; the clipboard's content is not checked.
    add(menu, QStringLiteral("粘贴"), Paste, true);
    add(menu, QStringLiteral("全选"), SelectAll, hasText);
    add(menu, QStringLiteral("查找/替换"), FindReplace, hasText);
    menu->addSeparator();
    QMenu *tidy = menu->addMenu(QStringLiteral("排版"));
    // Disabling the submenu blocks it as a whole. Its items also get the same flag one by one.
    tidy->setEnabled(hasText);
    add(tidy, QStringLiteral("清理行首行尾空格"), TrimLines, hasText);
    add(tidy, QStringLiteral("清理多余空行"), RemoveBlankLines, hasText);
    add(tidy, QStringLiteral("合并为段落"), MergeParagraphs, hasText);
    add(tidy, QStringLiteral("按标点换行"), BreakAtPunctuation, hasText);
    add(tidy, QStringLiteral("整理表格间隔"), TidyTableGaps, hasText);
    add(tidy, QStringLiteral("中文标点修正"), ChinesePunctuation, hasText);
    add(tidy, QStringLiteral("删除空格"), RemoveSpaces, hasText);
    menu->addSeparator();
    add(menu, QStringLiteral("复制为 Markdown 表格"), CopyMarkdown, hasText);
    add(menu, QStringLiteral("复制为 CSV"), CopyCsv, hasText);
    menu->addSeparator();
    add(menu, QStringLiteral("清空"), Clear, hasText);
    return menu;
}

void ResultTextMenu::exec(const QPoint &globalPos)
{
    std::unique_ptr<QMenu> menu(build());
    QAction *chosen = menu->exec(globalPos);
    // A dismissed menu returns nullptr. An action without data is ignored as well.
    if (!chosen || !chosen->data().isValid())
        return;
    const Command command = Command(chosen->data().toInt());
    // The menu goes before the command runs: a command may open a dialog of its own.
    menu.reset();
    run(command);
}

QString ResultTextMenu::sourceText() const
{
    const QTextCursor cursor = editor_->textCursor();
    if (cursor.hasSelection())
        return cursor.selectedText().replace(QChar(0x2029), QLatin1Char('\n'));
    return editor_->toPlainText();
}

void ResultTextMenu::replaceSourceText(const QString &text)
{
    QTextCursor cursor = editor_->textCursor();
    if (cursor.hasSelection()) {
        // The edit block makes the replacement one undo step.
        cursor.beginEditBlock();
        cursor.insertText(text);
        cursor.endEditBlock();
        // Applies the moved cursor, which now sits after the inserted text, back to the editor.
        editor_->setTextCursor(cursor);
    } else {
        replaceWholeText(editor_, text);
    }
}

void ResultTextMenu::tidy(QString (*cleanUp)(const QString &))
{
    const QString source = sourceText();
    // cleanUp gets plain text with '\n' line breaks and returns the replacement.
    QString result = cleanUp(source);
    // A selection that ends with its line's break (or starts with the one before it) would
    // otherwise pull the next (or the previous) line onto the cleaned text.
    if (editor_->textCursor().hasSelection())
        result = keepOuterLineBreaks(source, result);
    replaceSourceText(result);
}

void ResultTextMenu::run(Command command)
{
    switch (command) {
    case Copy:
        editor_->copy();
        break;
    case CopyAll: {
        // Selects, copies, then drops the selection, so nothing stays highlighted. The cursor
        // stays where selectAll() put it.
        editor_->selectAll();
        editor_->copy();
        QTextCursor cursor = editor_->textCursor();
        cursor.clearSelection();
        editor_->setTextCursor(cursor);
        break;
    }
    case Cut:
        editor_->cut();
        break;
    case Paste:
        editor_->paste();
        break;
    case SelectAll:
        editor_->selectAll();
        break;
    case FindReplace: {
        // Runs modally against the live editor, so its replacements act directly on the result
        // text.
        FindReplaceDialog dialog(editor_, parent_);
        dialog.exec();
        break;
    }
    case TrimLines:
        tidy(trimLines);
        break;
    case RemoveBlankLines:
        tidy(removeExtraBlankLines);
        break;
    case MergeParagraphs:
        tidy(mergeIntoParagraphs);
        break;
    case BreakAtPunctuation:
        tidy(breakAtPunctuation);
        break;
    case TidyTableGaps:
        tidy(tidyTableGaps);
        break;
    case ChinesePunctuation:
        tidy(fixChinesePunctuation);
        break;
    case RemoveSpaces:
        tidy(removeSpaces);
        break;
    case CopyMarkdown:
        // Only the clipboard changes; the editor's text and selection stay as they are.
        QApplication::clipboard()->setText(textToMarkdownTable(sourceText()));
        break;
    case CopyCsv:
        QApplication::clipboard()->setText(textToCsv(sourceText()));
        break;
    case Clear:
        // Goes through replaceWholeText, the same path the clean-ups use when nothing is selected.
        replaceWholeText(editor_, QString());
        break;
    // None is never added to the menu; it is listed so the switch covers every enumerator.
    case None:
        break;
    }
}
