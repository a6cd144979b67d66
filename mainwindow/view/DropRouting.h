#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the main window accepts when files are dropped on it or a path is pasted into it.
namespace droprouting {

// Pictures and PDFs are told by their suffix (documents/FileKinds.h).

// A drag may be dropped when one of its URLs is a local file with a recognised suffix.
bool urlsAcceptable(const QList<QUrl> &urls);

// The files a drop hands on, in URL order: recognised local files as they are, and for a
// local folder the image and PDF files directly inside it (not its sub-folders).
QStringList filesFromUrls(const QList<QUrl> &urls);

// A pasted text as a path: a "file:///" URL turned into its local path (percent-decoded);
// empty unless it names an existing file (not a folder).
QString pastedFilePath(const QString &text);

}  // namespace droprouting
