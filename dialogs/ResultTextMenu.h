#pragma once
#include <QString>

class QMenu;
class QPoint;
class QTextEdit;
class QWidget;

// The result editor's context menu: editing commands, find/replace, the "排版" clean-ups
// and copying as a Markdown table or CSV. Built anew for each request.
class ResultTextMenu {
public:
    // The commands, in menu order; the clean-ups form the "排版" submenu.
    enum Command {
        Copy,
        CopyAll,
        Cut,
        Paste,
        SelectAll,
        FindReplace,
        TrimLines,
        RemoveBlankLines,
        MergeParagraphs,
        BreakAtPunctuation,
        TidyTableGaps,
        ChinesePunctuation,
        RemoveSpaces,
        CopyMarkdown,
        CopyCsv,
        Clear,
        None
    };

    ResultTextMenu(QTextEdit *editor, QWidget *parent);

    // Shows the menu at the global position and carries out the chosen command.
    void exec(const QPoint &globalPos);
    // The menu as it would be shown; the caller owns it. Each action's data is its Command.
    QMenu *build() const;
    void run(Command command);

    // The selection (paragraph separators as line feeds), else the whole text.
    QString sourceText() const;
    // Puts text in place of the selection, else of the whole text, as plain text; one undo
    // step either way.
    void replaceSourceText(const QString &text);

private:
    void tidy(QString (*cleanUp)(const QString &));

    QTextEdit *editor_;
    QWidget *parent_;
};
