#pragma once
#include <QtGlobal>

class QSettings;

// The HTTP service's port as the window's dialogs keep it in the settings store under
// "http_port" (not part of the options that every save writes).
namespace HttpServiceControl {

constexpr quint16 kDefaultPort = 1616;

// The stored port taken as an unsigned 16-bit number; 0 and the ports of older versions'
// defaults (8080, 52789) read as 1616.
quint16 storedPort(QSettings &store);
void storePort(QSettings &store, quint16 port);

} // namespace HttpServiceControl
