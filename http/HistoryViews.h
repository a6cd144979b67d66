#pragma once
#include "http/HttpResponse.h"
#include "platform/InputFile.h"

#include <QString>

#include <memory>

class QFile;
class QFileDevice;
class QJsonArray;

// "/history" and "/history-download" as the service answers them: the history file as it is,
// and a text made of its entries. Neither is held in memory for a reply: each reply is sent
// from a file (the history itself, or the text written once to a temporary file), a piece at
// a time as its client takes it, so that many slow readers of a large history cost the
// service nothing but their places.
//
// The history is read and parsed (to tell that it is a JSON array, and to make the text)
// once for each version of the file, not for each request: the main window replaces the file
// whole, so a new history is a new file, and its version tells.
class HistoryViews {
public:
    HttpReply history();
    HttpReply download();

private:
    // What one version of the history turned out to be.
    struct Checked {
        FileVersion version;
        bool usable = false;   // a JSON array, or blank (an empty history)
        bool blank = false;
        QString reason;        // why not, when not usable
    };

    // Reads and parses the open file, a new version: what it is goes into checked_, and its
    // entries into entries when asked for.
    void check(QFile &file, const FileVersion &version, QJsonArray *entries);

    Checked checked_;
    FileVersion downloadVersion_;
    std::shared_ptr<QFileDevice> downloadText_;  // null: the text is empty
};
