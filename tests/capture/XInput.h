#pragma once
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <functional>

class QWidget;

// Real pointer and keyboard input through XTest (xdotool), for tests inside xsession.sh.
namespace xinput {
// Runs one xdotool command chain and waits for it to finish.
bool run(const QStringList &args);
// Points are the X server's (device pixels), as xdotool takes them.
// How a drag's moves are sent. Paced: in one go, 50 ms apart, for a drag that ends up outside
// this process (another program's window, the window manager's frame). Seen: each move once a
// widget of this process has handled the one before, so that none gets merged into the next
// (Qt merges motion events that pile up unread), whatever the machine's pace.
enum class Motion { Paced, Seen };
void drag(QPoint from, QPoint to, Motion motion = Motion::Paced);
// A drag through every point, with the button held from the first to the last.
void dragThrough(const QVector<QPoint> &points, Motion motion = Motion::Paced);
void click(QPoint at, int button = 1);
void doubleClick(QPoint at);
void key(const QString &name);
// Processes events until the condition holds or the time is up; returns the condition. The
// bound only ends a wait for what is not coming, so it is far beyond any machine's pace.
bool waitFor(const std::function<bool()> &condition, int ms = 60000);
// Waits until the X server gives this top-level window its keys: Qt's focus window is the
// window (or one inside it), which Qt takes only from the server's FocusIn, so the window
// manager has placed the window and handed it the focus. QTest::qWaitForWindowActive() does not
// wait for that with a dialog: Qt counts a window as active while its transient parent holds the
// focus, so the wait ends before the window manager has taken the dialog in, and then keys go to
// the parent (where the dialog's modality drops them) and clicks miss where the dialog lands.
bool waitForFocus(QWidget *window, int ms = 60000);
// Takes in every event the X server has sent so far, then lets late ones arrive for ms: only
// to prove that something did NOT happen (a slow machine can make such a check pass, never
// fail). Whatever a next step needs is waited for with waitFor().
void settle(int ms = 300);
// Where the X server shows the window's top left corner (its client area, frame excluded).
// Qt's own idea can be wrong: for a window without decorations, framed by the window manager,
// Qt has been seen to keep the frame's first place (0, 0) while the server showed the window
// where it was asked to be. Input aimed at a window goes where the server shows it.
QPoint shownAt(QWidget *window);
// The same for a point of any widget, its centre and its rectangle. All of these are the X
// server's device pixels: under Qt's scaling a widget's logical pixels are scaled to them.
QPoint screenPoint(QWidget *widget, QPoint local);
QPoint screenCentre(QWidget *widget);
QRect screenRect(QWidget *widget);
// The rectangle where the server shows a window (its client area), size included.
QRect shownRect(QWidget *window);
// The window manager's frame around a top-level window, as the server shows it (the window's
// ancestor just below the root; the window itself when it has no frame).
QRect shownFrame(QWidget *window);
// The widget's own pixels are what the screen shows where it stands (it has been painted and
// nothing covers it), for steps that read the screen.
bool showsOnScreen(QWidget *widget);
}  // namespace xinput
