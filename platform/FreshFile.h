#pragma once
#include <QByteArray>
#include <QString>

// Output the program names for itself (a searchable PDF next to its input) must never
// replace a file that is already there: an unrelated file of that name, or the output of
// another input of the same run.
//
// Writes bytes to folder/stem+suffix, or when that name is taken to the first free one of
// folder/stem_1+suffix, folder/stem_2+suffix, .... The file appears complete or not at all,
// with the mode a new file gets from the umask. Returns the path written, or an empty string
// with error set.
QString writeFreshFile(const QString &folder, const QString &stem, const QString &suffix, const QByteArray &bytes,
                       QString *error = nullptr);

#include <QIODevice>

// A write-only device over a file descriptor that remembers the first write that failed and
// why (the system's reason): writers that ignore what write() returns (QPdfWriter) cannot
// then hide a short file.
class FdWriteDevice : public QIODevice {
public:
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

// The same, written piece by piece: a document that is produced page by page goes into a
// hidden temporary file beside its final name as it grows, and gets that name (the first free
// one, as above) only when commit() is called. A FreshFile that is destroyed uncommitted
// removes its temporary file.
class FreshFile {
public:
    FreshFile(const QString &folder, const QString &stem, const QString &suffix);
    ~FreshFile();
    FreshFile(const FreshFile &) = delete;
    FreshFile &operator=(const FreshFile &) = delete;

    // Creates the temporary file; false with error set when it cannot be made.
    bool open(QString *error = nullptr);
    // Where to write, once open() has succeeded.
    FdWriteDevice *device() { return file_; }
    // Flushes the file to disk and gives it its name. The path written, or an empty string
    // with error set (the temporary file is then removed).
    QString commit(QString *error = nullptr);
    // The name the file would get if nothing were in its way.
    QString wantedPath() const;

private:
    void discard();

    QString folder_;
    QString stem_;
    QString suffix_;
    QByteArray temp_;
    FdWriteDevice *file_ = nullptr;
};
