/*
 * Both overloads append the same page mark and a one-based number, so index 0 of "scan" gives
 * "scan_page1".
 */
#include "pipeline/PageLabel.h"

namespace {

const char kPageMark[] = "_page";

}  // namespace

std::string pageLabel(const std::string &name, int index)
{
    return name + kPageMark + std::to_string(index + 1);
}

QString pageLabel(const QString &name, int index)
{
    return name + QLatin1String(kPageMark) + QString::number(index + 1);
}
