#pragma once

// The X server repeats a key held down for as long as this lives. The test sessions keep
// repeat off (tests/support/xsession.sh), so that a key a busy xdotool holds a moment too
// long is not typed twice; a test of what repeat does turns it on for itself.
class KeyRepeat {
public:
    KeyRepeat();
    ~KeyRepeat();
    KeyRepeat(const KeyRepeat &) = delete;
    KeyRepeat &operator=(const KeyRepeat &) = delete;
};
