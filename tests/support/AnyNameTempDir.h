#pragma once
#include <QFile>
#include <QTemporaryDir>

#include <ftw.h>
#include <stdio.h>

// A temporary folder that is removed with everything in it, also entries whose names are not
// UTF-8: QTemporaryDir cannot list those, and would leave them behind.
class AnyNameTempDir {
public:
    AnyNameTempDir() { dir_.setAutoRemove(false); }
    ~AnyNameTempDir()
    {
        if (dir_.isValid())
            ::nftw(
                bytes().constData(), [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); },
                16, FTW_DEPTH | FTW_PHYS);
    }
    AnyNameTempDir(const AnyNameTempDir &) = delete;
    AnyNameTempDir &operator=(const AnyNameTempDir &) = delete;

    QString path() const { return dir_.path(); }
    // The folder's absolute name as the file system spells it.
    QByteArray bytes() const { return QFile::encodeName(dir_.path()); }

private:
    QTemporaryDir dir_;
};
