#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "platform/HiddenTempFile.h"

#include <functional>

class QImage;

// How the program writes a file: whole or not at all. Every file is written into a new file
// in the folder of its final name (unnamed where the file system allows, else hidden beside
// it: platform/HiddenTempFile.h) and takes that name only once every byte got there, so a
// failure (a full disk, a folder taken away, a kill) never leaves half a file where the user
// looks for one. Two kinds:
// - a file with a given name (an export, a searchable PDF saved where asked; privately the
//   settings, the history, the autostart entry through writePrivateFile): it replaces what
//   has that name (ReplacingFile, writeReplacing). A symbolic link there is written through:
//   the file it leads to is the one replaced, in its own folder, and keeps its mode;
// - output the program names for itself (a searchable PDF next to its input, auto-saved
//   results): it never replaces a file that is already there, an unrelated one or another
//   output of the same run, and takes the first free name instead (FreshFile, writeFreshFile).

// Who may read the file: what the umask gives a new file (and a replaced file the mode it had),
// or its owner alone: 0600 whatever the umask, set before the file has its name (results can
// hold identity and card numbers). A private file is replaced where it is named, a symbolic
// link there included (whether to follow one is writePrivateFile's decision).
enum class FileAccess { Umask, Private };

// The one way to a free name for what the program names for itself: folder/stem+suffix, then
// folder/stem_N+suffix for N = firstNumber, firstNumber + 1, ... up to 9999. Each name is
// handed to claim, which takes it (Claimed), finds it in use (Taken: the next name is tried)
// or fails (Failed, with why set: the search ends). Taking the name in the claim itself (a
// link, an exclusive create), not testing it first, is what keeps two writers apart. Returns
// the name claimed, or an empty string with why set ("no free file name" when none was).
enum class NameClaim { Claimed, Taken, Failed };
QString claimFreeName(const QString &folder, const QString &stem, const QString &suffix, int firstNumber,
                      const std::function<NameClaim(const QString &path, QString &why)> &claim, QString &why);

// Writes bytes to folder/stem+suffix, or when that name is taken to the first free one of
// folder/stem_1+suffix, folder/stem_2+suffix, .... Returns the path written, or an empty
// string with error set.
QString writeFreshFile(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &bytes,
                       QString *error = nullptr, FileAccess access = FileAccess::Umask);

class FdWriteDevice;

// The new file that both kinds are written into, removed unless it got its name.
class TemporaryBeside {
public:
    TemporaryBeside() = default;
    ~TemporaryBeside() { discard(); }
    TemporaryBeside(const TemporaryBeside &) = delete;
    TemporaryBeside &operator=(const TemporaryBeside &) = delete;

    // False with why set when it cannot be made.
    bool open(const QString &folder, const QString &name, FileAccess access, QString &why);
    FdWriteDevice *device() const { return device_; }
    // The writes are over and flushed to disk. False with why set (and the file removed) when
    // a write or the flush failed.
    bool finish(QString &why);
    // The file itself, to give it its name once finished.
    HiddenTempFile &file() { return file_; }
    void discard();

private:
    HiddenTempFile file_;
    FdWriteDevice *device_ = nullptr;
};

// A file with a given name, written piece by piece: open(), write(), commit(). Destroyed
// uncommitted (or after a failed write, which commit() then reports), it leaves the old file
// as it was and no temporary file behind.
class ReplacingFile {
public:
    explicit ReplacingFile(const QString &path, FileAccess access = FileAccess::Umask);
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open(QString *error = nullptr);
    // False on a failed write.
    bool write(const QByteArray &bytes);
    // Flushes the file to disk, so that commit() then takes no longer than a rename; false
    // with error set (the temporary file is removed).
    bool flush(QString *error = nullptr);
    // Flushes the file to disk (unless flush() did) and gives it its name; false with error
    // set (the temporary file is removed).
    bool commit(QString *error = nullptr);

private:
    QString path_;
    FileAccess access_;
    bool flushed_ = false;
    // The file replaced: path_, or where the symbolic links at path_ lead.
    QString target_;
    TemporaryBeside temp_;
};

// The whole of bytes as path, replacing what is there; false with error set.
bool writeReplacing(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                    FileAccess access = FileAccess::Umask);

// A picture saved where the user asked, as writeReplacing writes: encoded in memory as format,
// or as the path's suffix names it when format is null ("png", "jpg", ...). False with error
// set when the format is unknown, or the encoding or the write fails.
bool writePicture(const QString &path, const QImage &picture, const char *format = nullptr, QString *error = nullptr);

// A write-only device over a file descriptor that remembers the first write that failed and
// why (the system's reason): writers that ignore what write() returns (QPdfWriter) cannot
// then hide a short file.
class FdWriteDevice : public QIODevice {
public:
    // Writes to fd, which stays its owner's: the device never closes it.
    explicit FdWriteDevice(int fd);
    ~FdWriteDevice() override;
    int fd() const { return fd_; }
    // The first write failure's reason; empty while every write went through.
    const QString &failure() const { return failure_; }
    bool isSequential() const override { return true; }
    qint64 size() const override { return written_; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override;

private:
    int fd_;
    qint64 written_ = 0;
    QString failure_;
};

// Output the program names for itself, written piece by piece: a document that is produced
// page by page goes into a hidden temporary file beside its final name as it grows, and gets
// that name (the first free one, as above) only when commit() is called. A FreshFile that is
// destroyed uncommitted removes its temporary file.
class FreshFile {
public:
    FreshFile(const QString &folder, const QString &stem, const QString &suffix, FileAccess access = FileAccess::Umask);
    FreshFile(const FreshFile &) = delete;
    FreshFile &operator=(const FreshFile &) = delete;

    // Creates the temporary file; false with error set when it cannot be made.
    bool open(QString *error = nullptr);
    // Where to write, once open() has succeeded.
    FdWriteDevice *device() { return temp_.device(); }
    // Flushes the file to disk and gives it its name. The path written, or an empty string
    // with error set (the temporary file is then removed).
    QString commit(QString *error = nullptr);
    // The name the file would get if nothing were in its way.
    QString wantedPath() const;

private:
    QString folder_;
    QString stem_;
    QString suffix_;
    FileAccess access_;
    TemporaryBeside temp_;
};
