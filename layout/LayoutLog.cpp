/*
 * Builds one log line in line_, starting with the "[layout] " prefix. Each operator<< appends
 * text. The destructor adds the line break and writes the whole line with one fwrite followed by a
 * flush. The smaller integer types widen to long long or unsigned long long, so all integers share
 * two snprintf paths.
 */
#include "layout/LayoutLog.h"

#include <cstdio>

LayoutLog::LayoutLog() : line_("[layout] ") {}

LayoutLog::~LayoutLog()
{
    line_ += '\n';
    std::fwrite(line_.data(), 1, line_.size(), stderr);
    std::fflush(stderr);
}

LayoutLog &LayoutLog::operator<<(const char *s)
{
    // A null C string is written as "(null)".
    line_ += s ? s : "(null)";
    return *this;
}

LayoutLog &LayoutLog::operator<<(const std::string &s)
{
    line_ += s;
    return *this;
}

LayoutLog &LayoutLog::operator<<(char c)
{
    line_ += c;
    return *this;
}

LayoutLog &LayoutLog::operator<<(bool b)
{
    // 1 and 0, as a stream without boolalpha prints them.
    line_ += b ? '1' : '0';
    return *this;
}

LayoutLog &LayoutLog::operator<<(int v)
{
    return *this << static_cast<long long>(v);
}
LayoutLog &LayoutLog::operator<<(unsigned v)
{
    return *this << static_cast<unsigned long long>(v);
}
LayoutLog &LayoutLog::operator<<(long v)
{
    return *this << static_cast<long long>(v);
}
LayoutLog &LayoutLog::operator<<(unsigned long v)
{
    return *this << static_cast<unsigned long long>(v);
}

LayoutLog &LayoutLog::operator<<(long long v)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%lld", v);
    // A 64-bit value needs at most 20 digits plus a sign, which fits in 32 bytes. If snprintf
    // fails, its negative return appends nothing.
    line_.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return *this;
}

LayoutLog &LayoutLog::operator<<(unsigned long long v)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%llu", v);
    line_.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return *this;
}

LayoutLog &LayoutLog::operator<<(double v)
{
    // %g with six digits is what an untouched std::ostream prints.
    char buf[48];
    const int n = std::snprintf(buf, sizeof buf, "%g", v);
    line_.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return *this;
}

LayoutLog &LayoutLog::operator<<(const void *p)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%p", p);
    line_.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return *this;
}
