#pragma once
#include <QByteArray>
#include <QString>

// A new file in a folder under a hidden random name (".NAME.XXXXXXXX.tmp"), for content that
// takes its real name (by link or rename) only once it is complete. Created with O_EXCL, so
// nothing already there, a link least of all, is opened.
struct HiddenTempFile {
    int fd = -1;           // open for writing; -1 on failure
    QByteArray path;       // encoded for the file calls
    int error = 0;         // errno of the failure (EEXIST: no free name)
};
HiddenTempFile createHiddenTempFile(const QString &folder, const QString &name, int mode);
