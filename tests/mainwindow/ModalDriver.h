#pragma once
// Drives modal dialogs that a call under test runs with exec(): each new modal widget is
// handed to the next queued handler. A modal nobody handles is rejected after a while, so a
// test can fail but never hang.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class ModalDriver {
public:
    using Handler = std::function<void(QWidget *)>;

    ModalDriver()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }

    // Queues a handler for the next modal widget that appears.
    void then(Handler handler) { handlers.push_back(std::move(handler)); }
    // Queues a handler that presses the button with this text in a message box, noting its
    // title and text in seen.
    void press(const QString &buttonText)
    {
        then([this, buttonText](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                unexpected << QStringLiteral("not a message box: ") + w->windowTitle();
                close(w);
                return;
            }
            seen << box->windowTitle() + QStringLiteral("|") + box->text();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text() == buttonText) {
                    button->click();
                    return;
                }
            }
            unexpected << QStringLiteral("no button ") + buttonText;
            close(w);
        });
    }
    // Shorthand for a box with a single OK button.
    void ok() { press(QStringLiteral("OK")); }

    bool idle() const { return handlers.empty(); }

    QStringList seen;        // "title|text" of every message box answered through press()
    QStringList unexpected;  // modals that appeared with no handler, or did not fit it
    // A modal still open this long is stuck (it only ends a test that would hang).
    int giveUpMs = 60000;

private:
    static void close(QWidget *w)
    {
        if (auto *dialog = qobject_cast<QDialog *>(w))
            dialog->reject();
        else
            w->close();
    }

    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            current = nullptr;
            return;
        }
        if (modal != current) {
            current = modal;
            waiting.restart();
        } else if (waiting.elapsed() > giveUpMs) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            unexpected << QStringLiteral("modal left open: ") + modal->windowTitle() +
                              (box ? QStringLiteral("|") + box->text() : QString());
            current = nullptr;
            close(modal);
            return;
        }
        for (const QPointer<QWidget> &w : known)
            if (w == modal)
                return;
        known << modal;
        if (handlers.empty())
            return;
        Handler handler = std::move(handlers.front());
        handlers.pop_front();
        // Run it from its own timer event: a modal that the handler opens in turn must still
        // be seen by this driver's timer.
        QPointer<QWidget> target = modal;
        QTimer::singleShot(0, [handler, target] {
            if (target)
                handler(target);
        });
    }

    QTimer timer;
    std::deque<Handler> handlers;
    QPointer<QWidget> current;
    QList<QPointer<QWidget>> known;
    QElapsedTimer waiting;
};
