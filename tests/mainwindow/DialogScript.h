#pragma once
// Answers the modal dialogs a flow opens, in order: each new modal widget gets the next
// step; modals beyond the script are recorded and dismissed (message boxes with OK, other
// dialogs rejected). A modal that a step left open is closed after a minute and recorded in
// seen as "left open: ...", so a test can fail but never hang on exec().
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class DialogScript {
public:
    using Step = std::function<void(QWidget *)>;

    DialogScript()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    DialogScript &then(Step step)
    {
        steps.push_back(std::move(step));
        return *this;
    }
    // Every modal seen: "title|text" for message boxes, the title for other dialogs.
    QStringList seen;
    // What file dialogs proposed: "caption|proposed path|filters".
    QStringList fileProposals;
    bool scriptDone() const { return steps.empty(); }

    // --- steps ---
    static Step press(const QString &buttonText, bool checkTheBox = false)
    {
        return [buttonText, checkTheBox](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            if (checkTheBox && box->checkBox())
                box->checkBox()->setChecked(true);
            for (QAbstractButton *b : box->buttons())
                if (b->text() == buttonText) {
                    b->click();
                    return;
                }
            box->done(QMessageBox::Cancel);
        };
    }
    // A page dialog: the line edits are filled in order, the check box set, then OK or Cancel.
    static Step pages(const QStringList &texts, bool searchable, bool ok = true)
    {
        return [texts, searchable, ok](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            const QList<QLineEdit *> edits = w->findChildren<QLineEdit *>();
            for (int i = 0; i < edits.size() && i < texts.size(); ++i)
                edits[i]->setText(texts[i]);
            if (QCheckBox *check = w->findChild<QCheckBox *>())
                check->setChecked(searchable);
            ok ? dialog->accept() : dialog->reject();
        };
    }
    static Step saveAs(const QString &path)
    {
        return [path](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return;
            if (path.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed into the name field as a user would; the dialog takes absolute paths there.
            if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(path);
            else
                dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        };
    }
    static Step inspect(std::function<void(QWidget *)> look, Step then)
    {
        return [look, then](QWidget *w) {
            look(w);
            then(w);
        };
    }

    QTimer timer;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal != current) {
            current = modal;
            waiting.restart();
        }
        // A modal handled before gets the next step only once every modal that came after it
        // is gone: a file dialog whose own "replace?" box was answered is the active modal
        // again while that box's exec() unwinds, only to close itself right after; once the
        // box is destroyed, a dialog still open waits for the next step.
        int at = -1;
        for (int i = 0; i < handled.size(); ++i)
            if (handled[i] == modal)
                at = i;
        if (at >= 0) {
            bool laterAlive = false;
            for (int j = at + 1; j < handled.size(); ++j)
                laterAlive = laterAlive || !handled[j].isNull();
            if (laterAlive || at + 1 == handled.size()) {
                giveUpIfStuck(modal);
                return;
            }
            handled.erase(handled.begin() + at, handled.end());
        }
        handled << modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            seen << box->windowTitle() + QStringLiteral("|") + box->text();
        else
            seen << modal->windowTitle();
        if (auto *files = qobject_cast<QFileDialog *>(modal))
            fileProposals << files->windowTitle() + QStringLiteral("|") + files->selectedFiles().value(0) +
                                 QStringLiteral("|") + files->nameFilters().join(QStringLiteral(";;"));
        if (!steps.empty()) {
            Step step = steps.front();
            steps.pop_front();
            // Run outside the timer's own call: the step may start a nested event loop.
            QTimer::singleShot(0, modal, [step, modal] { step(modal); });
            return;
        }
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        else if (auto *dialog = qobject_cast<QDialog *>(modal))
            QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
    }

    // A modal that a step left open is closed after a minute: it only ends a test that would hang.
    void giveUpIfStuck(QWidget *modal)
    {
        if (waiting.elapsed() <= giveUpMs)
            return;
        seen << QStringLiteral("left open: ") + modal->windowTitle();
        current = nullptr;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    std::deque<Step> steps;
    QList<QPointer<QWidget>> handled;
    QPointer<QWidget> current;
    QElapsedTimer waiting;
    static constexpr qint64 giveUpMs = 60000;
};
