#pragma once
#include "http/HttpResponse.h"
#include "http/ReplyDiskBudget.h"
#include "http/SharedFileReader.h"
#include "platform/InputFile.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>

class QFile;
class ReplyBody;
namespace features {
class HistoryWriter;
}

// "/history" and "/history-download" as the service answers them: the history file as it is,
// and a text made of its entries. Both come from one snapshot of each version of the file,
// made once: the history read whole, checked as JSON (an array, strict enough for any
// client's parser), and copied with its text into the service's own files. Both views of a
// version therefore always agree, and a reply is sent from a copy that nothing changes under
// it, however the file is written meanwhile. The main window replaces the file whole, so a
// new history is a new file, and its version tells.
//
// Large snapshots are sent from their files, a piece at a time as each client takes them, so
// that many slow readers of a large history cost the service nothing but their places; the
// files count in the replies' disk budget.
//
// Called on builder threads (ReplyBuilder), never on the thread that serves the connections:
// reading and checking a history of tens of megabytes takes a while. Thread-safe.
class HistoryViews {
public:
    explicit HistoryViews(std::shared_ptr<ReplyDiskBudget> disk = nullptr);

    // The writer of the history in this process (the window's), when there is one: a reply
    // waits until the changes it has queued are in the file, so that it holds the latest
    // entries. Set before the first reply; it must outlive the views' replies.
    void setWriter(const features::HistoryWriter *writer) { writer_ = writer; }

    HttpReply history();
    HttpReply download();

private:
    // One view of a snapshot: held in memory when small, else in a file.
    struct View {
        QByteArray bytes;
        StoredFile file;
        HttpReply reply(const QByteArray &contentType) const;
    };
    struct Snapshot {
        FileVersion version;
        bool missing = false;  // no history, or a blank one
        QString error;         // why this version is no history
        View json;
        View text;
    };
    // The reply from view of the current snapshot; none is the body when there is no history.
    HttpReply answer(View Snapshot::*view, const QByteArray &contentType, const QByteArray &none);
    // The snapshot of the history as it is now, made if it is a version not seen before.
    // Null when it cannot be stored (the disk budget): the reply is refused then.
    std::shared_ptr<const Snapshot> current();
    std::shared_ptr<const Snapshot> make(const FileVersion &version, QFile &file);
    ReplyDiskBudget::Claim claim() const;
    static View store(ReplyBody &body);

    std::shared_ptr<ReplyDiskBudget> disk_;
    const features::HistoryWriter *writer_ = nullptr;
    std::mutex mutex_;  // held while a snapshot is made: one reading of a version, not one a reader
    std::shared_ptr<const Snapshot> snapshot_;
};
