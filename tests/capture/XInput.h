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
// Processes events until the condition holds or the time is up; returns the condition.
bool waitFor(const std::function<bool()> &condition, int ms = 3000);
// Lets any late events arrive (to prove that something did NOT happen).
void settle(int ms = 300);
} // namespace xinput
