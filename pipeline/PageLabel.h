#pragma once
#include <QString>

#include <string>

// The name one page of a document goes by, in documents and saved files: "<name>_page<n>",
// index counted from 0, n from 1.
std::string pageLabel(const std::string &name, int index);
QString pageLabel(const QString &name, int index);
