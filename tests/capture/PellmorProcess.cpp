/*
 * Helpers for tests that run the program as a separate process. A window shows known bold text and
 * gives the rectangle of any run of its characters, one function collects a finished process's
 * exit code and output, and one checks that the program's overlay is the active window covering
 * the screen. textRect measures with the same font and centring that paintEvent draws with, so its
 * rectangles match the pixels on screen.
 */
#include "PellmorProcess.h"

#include "XInput.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

TextWindow::TextWindow(const QRect &geometry, const QString &text, int pixelSize)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), text_(text), pixelSize_(pixelSize)
{
    setGeometry(geometry);
}

QFont TextWindow::textFont() const
{
    QFont font = this->font();
    font.setPixelSize(pixelSize_);
    font.setBold(true);
    return font;
}

QRect TextWindow::textRect(int from, int count) const
{
    const QFontMetrics metrics(textFont());
    // The centred box of the whole text; a run starts after the advance of the characters before
    // it, so from=6 in "Hello 42" skips "Hello ".
    const QRect whole = metrics.boundingRect(rect(), Qt::AlignCenter, text_);
    const int left = whole.left() + metrics.horizontalAdvance(text_.left(from));
    return QRect(left, whole.top(), metrics.horizontalAdvance(text_.mid(from, count)), whole.height());
}

void TextWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setFont(textFont());
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, text_);
}

QString ProcessResult::json() const
{
    for (const QString &line : out.split('\n'))
        if (line.startsWith('{'))
            return line;
    // No line starting with "{" gives an empty string.
    return QString();
}

ProcessResult finish(QProcess &process)
{
    xinput::waitFor([&] { return process.state() == QProcess::NotRunning; });
    // waitFor can give up while the process still runs; killing it lets the status and output be
    // read.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    ProcessResult r;
    // A crash or kill counts as -1, never as a real exit code.
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

bool overlayReady()
{
    QProcess xdotool;
    xdotool.start("xdotool", {"getactivewindow", "getwindowname", "getwindowgeometry", "--shell"});
    xdotool.waitForFinished(60000);
    // The window name comes first, then the KEY=VALUE lines of --shell; the check needs a 1280 x
    // 800 screen.
    const QStringList lines = QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed().split('\n');
    return lines.value(0) == QStringLiteral("截图识别 - 拖拽选择区域") && lines.contains("X=0") &&
           lines.contains("Y=0") && lines.contains("WIDTH=1280") && lines.contains("HEIGHT=800");
}
