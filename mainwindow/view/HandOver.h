#pragma once

class QClipboard;
class QKeyEvent;
class QMimeData;
class WindowController;

// Pictures and documents handed to the window by dropping them on it or pasting into the
// result editor, routed to the flow that takes them: files to the document flows (one
// picture, one PDF, or a batch), a picture itself to the background recognition.
namespace handover {

// A drag may be dropped: a local file with a recognised suffix among its URLs, or, without
// URLs, a picture.
bool dragAcceptable(const QMimeData *data);
// False when nothing in the drop could be handed on.
bool drop(const QMimeData *data, WindowController &controller);

// Ctrl+V or Shift+Insert, nothing else held.
bool isPasteKey(const QKeyEvent *event);
// The clipboard's picture, files or file path handed on; false when the editor should paste
// the text itself.
bool paste(const QClipboard *clipboard, WindowController &controller);

}  // namespace handover
