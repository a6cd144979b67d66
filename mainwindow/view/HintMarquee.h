#pragma once
#include <QString>

class QFontMetrics;

// What the status bar's hotkey hint shows at one step of its scroll. The label has a fixed
// width and the hint mixes Chinese characters with Latin ones about half as wide, so the
// window is measured in pixels, not counted in characters: it never ends in a cut glyph.
struct HintMarqueeStep {
    QString text;
    // False when the whole hint fits and stands still.
    bool scrolling = false;
    // Where the next step starts (the same place while the hint stands still).
    int nextOffset = 0;
};

// The hint from `offset` on, as much of it as fits in `room` pixels; the whole hint when it
// fits. A lap runs through the hint and six blanks back to its start.
HintMarqueeStep hintMarqueeStep(const QString &hint, int offset, const QFontMetrics &metrics, int room);
