/*
 * Measures the hint in pixels. When it is too wide, it takes the longest run from the offset that
 * still fits, reading across two laps so the view wraps back to the start.
 */
#include "mainwindow/view/HintMarquee.h"

#include <QFontMetrics>

HintMarqueeStep hintMarqueeStep(const QString &hint, int offset, const QFontMetrics &metrics, int room)
{
    HintMarqueeStep step;
    if (metrics.horizontalAdvance(hint) <= room) {
        step.text = hint;
        step.nextOffset = offset;
        return step;
    }
    step.scrolling = true;
    const QString lap = hint + QStringLiteral("      ");
    // An offset outside the lap (for example 40 on a 30-character lap) starts again at 0.
    if (offset < 0 || offset >= lap.size())
        offset = 0;
    const QString twice = lap + lap;
    int length = 0;
    while (offset + length < twice.size() && metrics.horizontalAdvance(twice.mid(offset, length + 1)) <= room)
        ++length;
    step.text = twice.mid(offset, length);
    step.nextOffset = offset + 1;
    return step;
}
