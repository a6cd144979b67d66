#pragma once
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <functional>

class QFile;

#include "features/HistoryPaths.h"
#include "platform/PrivateFiles.h"

namespace features {

// "history.json": a JSON array of entries, newest first, at most maxEntries. Every change
// (or batch of changes) is one read-modify-write of the whole file; nothing is cached. Each
// entry holds "time", "preview", "content", "image", "text" and "favorite". The window makes
// its changes through a HistoryWriter, which runs them off the GUI thread.
//
// The file is the user's only copy of past results, so the store never destroys one it
// cannot understand: writes are atomic, a file that is not a JSON array (or not a regular
// file, or larger than any history this store writes) is moved aside under a time-stamped
// name before a new history starts, and a file that exists but cannot be read is left alone
// (the change is refused instead).
//
// The history is private (platform/PrivateFiles.h): its folder and file are 0700 / 0600. A
// symbolic link the user set up in its place (the history kept elsewhere) is read and written
// through; any other link, or another user's file, is never read or written through: it is
// moved aside like a corrupt file, with a line on stderr.
//
// Reading never waits: what is not a regular file (a FIFO would block the reader until
// someone writes) is not opened, and a file beyond maxFileBytes is not read. The store never
// writes a file beyond maxFileBytes either: entries that would carry the history past it are
// dropped from the oldest end, with a line on stderr, so that what it writes it can read
// back.
class HistoryStore {
public:
    static constexpr int maxEntries = 300;
    static constexpr int previewLength = 120;
    static constexpr qint64 maxFileBytes = qint64(64) * 1024 * 1024;

    enum class ReadStatus {
        Ok,          // the file holds a JSON array
        Missing,     // no file yet, or a blank one: an empty history
        Corrupt,     // not a JSON array; read as empty
        Unreadable,  // exists but cannot be opened (no permission, a folder); read as empty
        NotRegular,  // a FIFO, a device or a socket: not opened; read as empty
        TooLarge,    // larger than maxFileBytes: not read; read as empty
        Link,        // a symbolic link: not followed; read as empty
        OtherOwner,  // another user's file: not read; read as empty
    };

    explicit HistoryStore(const QString &folder = historyDir());

    QString folder() const { return m_folder; }
    QString filePath() const;

    // Reads the whole file into entries (empty unless Ok).
    ReadStatus read(QJsonArray &entries) const;
    // The same, also giving the file's bytes as they are (when Ok) and, for every status but
    // Ok and Missing, why the history could not be read.
    ReadStatus read(QJsonArray &entries, QByteArray *bytes, QString *reason) const;
    // Opens the file for reading as read() does, without reading it: Ok with file open at its
    // start (it may still turn out not to be a JSON array), else the status and why.
    ReadStatus open(QFile &file, QString *reason) const;
    // Reads a file that open() gave, from where it stands, as read() reads the history.
    static ReadStatus readOpened(QFile &file, QJsonArray &entries, QByteArray *bytes, QString *reason);

    // An entry as a reader last saw it: its position then, and its time and content, which
    // find it again when entries appended since have moved it further back.
    struct EntryRef {
        int position = -1;
        QString time;
        QString content;
    };

    // One change of the history, as the window and the history dialog ask for it.
    struct Change {
        enum class Kind { Append, ToggleFavorite, Remove, Clear };
        Kind kind = Kind::Append;
        QJsonObject entry;  // Append: the new entry (makeEntry)
        EntryRef ref;       // ToggleFavorite, Remove: the entry as a reader last saw it
    };
    // Makes change on entries, as the file will have it: a new entry goes first and the
    // oldest beyond maxEntries are dropped; clearing empties it. False when it changes nothing
    // (the entry to mark or remove is no longer there).
    static bool applyChange(QJsonArray &entries, const Change &change);

    // Changes made ready by prepare(): the history with them on the disk beside the file,
    // waiting to take its place.
    class Prepared {
    public:
        // Puts the new history in place (a rename, nothing more): the number of changes that
        // took effect and are now in the file (0: nothing to write), or -1 when the history
        // could not be written (the file is then unchanged).
        int commit();

    private:
        friend class HistoryStore;
        int changed_ = -1;
        PrivateFileReplacement file_{QString()};
    };
    // One read-modify-write of the whole file for changes, in order, up to the rename: the
    // folder made private, the history read, a file that cannot be kept set aside (only when
    // there is something to write), the new one written and flushed. Its time is what the
    // file takes while it is read and written; the rename, commit(), is quick.
    Prepared prepare(const QVector<Change> &changes, const QDateTime &now = QDateTime::currentDateTime()) const;
    // prepare() and commit() at once.
    int apply(const QVector<Change> &changes, const QDateTime &now = QDateTime::currentDateTime()) const;

    // Puts a new entry first and drops the oldest beyond maxEntries. False when the entry
    // could not be stored (the existing file is then unchanged).
    bool append(const QString &content, const QString &imagePath, const QString &textPath,
                const QDateTime &now = QDateTime::currentDateTime());

    // Flips the entry's favourite mark / removes the entry. False when the entry is no longer
    // there or the history could not be written (the file is then unchanged).
    bool toggleFavorite(const EntryRef &entry) const;
    bool remove(const EntryRef &entry) const;

    // Replaces the history with entries (indented JSON). A corrupt file is moved aside
    // first; an unreadable one makes this fail without touching it.
    bool write(const QJsonArray &entries) const;
    // Empties the history: the two bytes "[]", as write() would replace the file.
    bool clear() const;

    static QJsonObject makeEntry(const QString &content, const QString &imagePath, const QString &textPath,
                                 const QDateTime &now);
    // The first previewLength UTF-16 units of content, never ending inside a surrogate pair.
    static QString makePreview(const QString &content);

private:
    // Moves a file this store cannot use out of the way (reason: why read() refused it);
    // false (and the file stays) when the status is not one that may be set aside or the
    // move fails.
    bool setAside(ReadStatus status, const QString &reason, const QDateTime &now) const;
    // The file's bytes for entries, newest first: at most maxFileBytes, the oldest entries
    // dropped from entries as needed (said on stderr). Empty when not even the newest fits.
    static QByteArray fileBytes(QJsonArray &entries);
    // Where the entry is now in entries, or -1.
    static int find(const QJsonArray &entries, const EntryRef &entry);
    // What an edit of the entries did: how many changes took effect, and whether the last
    // emptied the history.
    struct Edited {
        int changed = 0;
        bool clearedLast = false;
    };
    // prepare() with any edit of the entries read.
    Prepared prepareWith(const std::function<Edited(QJsonArray &)> &edit, const QDateTime &now) const;

    QString m_folder;
};

// Appends one entry to the history in historyDir() at once, on the calling thread. (The window
// queues its entries to a HistoryWriter instead.)
bool addHistory(const QString &content, const QString &imagePath, const QString &textPath);

}  // namespace features
