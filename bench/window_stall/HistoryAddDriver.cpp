// Preloaded into the windowed program (LD_PRELOAD) by history_add.py: drives it from inside
// as its user would, through its widgets and the meta-object system only, so that any build
// of it (an old revision beside the work tree's) is driven alike.
//
//   1. Once the window is shown, opens the HTTP service dialog (the slot onNetClicked), ticks
//      its box, sets the port KARVO_BENCH_PORT and confirms; closes the box that says the
//      service started; then writes "ready" to the file KARVO_BENCH_DRIVER.
//   2. Whenever the file KARVO_BENCH_DRIVER.go appears, removes it, writes the time
//      (CLOCK_MONOTONIC, nanoseconds) to KARVO_BENCH_DRIVER.t0, puts the picture
//      KARVO_BENCH_PICTURE on the clipboard and presses Ctrl+V in the result editor: the window
//      recognises it, shows the text and adds it to its history.
//
// Without KARVO_BENCH_DRIVER it does nothing.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path + QStringLiteral(".part"));
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) {
        file.close();
        QFile::remove(path);
        QFile::rename(path + QStringLiteral(".part"), path);
    }
}

QMainWindow *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(widget))
            if (window->isVisible())
                return window;
    return nullptr;
}

void press(QWidget *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>())
        if (button->text() == text) {
            button->click();
            return;
        }
}

struct Driver {
    QString base;
    int port = 0;
    QString picture;
    int step = 0;

    void tick()
    {
        QWidget *modal = QApplication::activeModalWidget();
        switch (step) {
        case 0:
            if (QMainWindow *window = shownWindow()) {
                QMetaObject::invokeMethod(window, "onNetClicked", Qt::QueuedConnection);
                step = 1;
            }
            break;
        case 1:
            if (modal && modal->findChild<QCheckBox *>(QStringLiteral("httpEnableCheck"))) {
                modal->findChild<QCheckBox *>(QStringLiteral("httpEnableCheck"))->setChecked(true);
                modal->findChild<QSpinBox *>(QStringLiteral("httpPortSpin"))->setValue(port);
                step = 2;
                press(modal, QStringLiteral("确认"));
            }
            break;
        case 2:
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                step = 3;
                box->accept();
                writeFile(base, "ready\n");
            }
            break;
        default:
            if (QFile::exists(base + QStringLiteral(".go")))
                paste();
            break;
        }
    }

    void paste()
    {
        QFile::remove(base + QStringLiteral(".go"));
        QMainWindow *window = shownWindow();
        QTextEdit *editor = window ? window->findChild<QTextEdit *>() : nullptr;
        if (!editor)
            return;
        writeFile(base + QStringLiteral(".t0"), QByteArray::number(monotonicNs()) + "\n");
        QApplication::clipboard()->setImage(QImage(picture), QClipboard::Clipboard);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
        QCoreApplication::sendEvent(editor, &key);
    }
};

void startDriver()
{
    const QByteArray base = qgetenv("KARVO_BENCH_DRIVER");
    if (base.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *driver = new Driver;
    driver->base = QString::fromLocal8Bit(base);
    driver->port = qEnvironmentVariableIntValue("KARVO_BENCH_PORT");
    driver->picture = QString::fromLocal8Bit(qgetenv("KARVO_BENCH_PICTURE"));
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [driver] { driver->tick(); });
    timer->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
