#pragma once
#include <string>

// One diagnostic line of the layout step on standard error, written and flushed as a
// whole when the object dies, so that lines of concurrent calls do not tear.
// Numbers are formatted like a default-configured stream (six significant digits).
// Usage: LayoutLog() << "node[" << m << "]: region_blocks.size=" << n;
class LayoutLog {
public:
    LayoutLog();
    ~LayoutLog();
    LayoutLog(const LayoutLog &) = delete;
    LayoutLog &operator=(const LayoutLog &) = delete;

    LayoutLog &operator<<(const char *s);
    LayoutLog &operator<<(const std::string &s);
    LayoutLog &operator<<(char c);
    LayoutLog &operator<<(bool b);
    LayoutLog &operator<<(int v);
    LayoutLog &operator<<(unsigned v);
    LayoutLog &operator<<(long v);
    LayoutLog &operator<<(unsigned long v);
    LayoutLog &operator<<(long long v);
    LayoutLog &operator<<(unsigned long long v);
    LayoutLog &operator<<(double v);
    LayoutLog &operator<<(float v) { return *this << static_cast<double>(v); }
    LayoutLog &operator<<(const void *p);

private:
    std::string line_;
};
