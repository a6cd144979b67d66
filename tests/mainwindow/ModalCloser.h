#pragma once
// Answers every modal message box that appears while it lives, remembering what they said.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

class ModalCloser {
public:
    ModalCloser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + QStringLiteral("|") + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        timer.start();
    }
    QStringList seen;
    QTimer timer;
};
