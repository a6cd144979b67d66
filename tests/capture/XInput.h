#pragma once
#include <QPoint>
#include <QStringList>

#include <functional>

// Real pointer and keyboard input through XTest (xdotool), for tests inside xsession.sh.
namespace xinput {
// Runs one xdotool command chain and waits for it to finish.
bool run(const QStringList &args);
void drag(QPoint from, QPoint to);
// A drag through every point, pausing between moves so no motion event gets merged away.
void dragThrough(const QVector<QPoint> &points);
void click(QPoint at, int button = 1);
void doubleClick(QPoint at);
void key(const QString &name);
// Processes events until the condition holds or the time is up; returns the condition. The
// bound only ends a wait for what is not coming, so it is far beyond any machine's pace.
bool waitFor(const std::function<bool()> &condition, int ms = 60000);
// Takes in every event the X server has sent so far, then lets late ones arrive for ms (to
// prove that something did NOT happen, or to give timers of the program their turn).
void settle(int ms = 300);
} // namespace xinput
