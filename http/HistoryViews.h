#pragma once
#include "http/HttpResponse.h"
#include "platform/InputFile.h"

#include <QString>

#include <memory>

class QFileDevice;

// "/history" and "/history-download" as the service answers them: the history file as it is,
// and a text made of its entries. Neither is held in memory for a reply: each reply is sent
// from a file (the history itself, or the text written once to a temporary file), a piece at
// a time as its client takes it, so that many slow readers of a large history cost the
// service nothing but their places.
//
// "/history" passes the file on unparsed, once its first and last bytes show an array. The
// text of "/history-download" is made (the history parsed, its entries written out) once for
// each version of the file, not for each request: the main window replaces the file whole,
// so a new history is a new file, and its version tells.
class HistoryViews {
public:
    HttpReply history();
    HttpReply download();

private:
    FileVersion downloadVersion_;
    std::shared_ptr<QFileDevice> downloadText_;  // null: the text is empty
    QString downloadError_;                       // why that version is no history
};
