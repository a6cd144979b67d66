#pragma once
#include "http/HttpRequest.h"

#include <QString>

#include <functional>

// Who may use the service. The API key, when one is set, is required from requests other
// than GET and OPTIONS (and from the history routes); it is held here alone and never
// handed out. The routes that reveal or act on this machine also ask where a request comes
// from: from this machine, and not from a foreign web page.
class ServiceAccess {
public:
    // port: the port the service answers on, which requests name in their Host.
    explicit ServiceAccess(std::function<quint16()> port);

    // An empty key requires none. The owner sets it before the service starts (it decides
    // which interfaces are served) and may change it later: it applies from the next request.
    void setApiKey(const QString &key) { apiKey_ = key; }
    bool requiresKey() const { return !apiKey_.isEmpty(); }
    // The "X-Api-Key" header, else (when blank) the "token" query value, is the key.
    bool keyAccepted(const HttpRequest &request) const;

    // The request names this service on this machine in its Host (not a name rebound to
    // 127.0.0.1), and any Origin it carries is that same address (not a cross-site fetch).
    bool isLoopbackOrigin(const HttpRequest &request) const;
    // Besides, the connection comes from the loopback interface.
    bool isLocalClient(const HttpRequest &request) const;

private:
    std::function<quint16()> port_;
    QString apiKey_;
};
