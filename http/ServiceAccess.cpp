#include "http/ServiceAccess.h"

#include "http/RequestOptions.h"

#include <QStringList>

namespace {

// Compares without an early exit so the time taken does not tell how much of a guessed
// key was right.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b)
{
    // The length difference is folded in first, so keys of different length never match: "ab"
    // against "abc" starts with 2 ^ 3 = 1. The loop runs to the longer length, with zeros past the
    // shorter key's end.
    unsigned diff = unsigned(a.size() ^ b.size());
    const int n = qMax(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? uchar(a.at(i)) : 0;
        const unsigned char y = i < b.size() ? uchar(b.at(i)) : 0;
        diff |= unsigned(x ^ y);
    }
    return diff == 0;
}

// "localhost", an IPv4 loopback address or "[::1]", followed by ":port" (the port may be
// left out only for port 80, as browsers do).
bool isLoopbackHost(const QString &host, quint16 port)
{
    QString name = host.trimmed().toLower();
    QString portText;
    // For "[::1]:8080", the text after the bracket (":8080") is the port and the inside ("::1") is
    // the name.
    if (name.startsWith(QLatin1Char('['))) {
        const int close = name.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        portText = name.mid(close + 1);
        name = name.mid(1, close - 1);
    } else {
        const int colon = name.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            portText = name.mid(colon);
            name = name.left(colon);
        }
    }
    if (portText.isEmpty()) {
        if (port != 80)
            return false;
    } else {
        bool ok = false;
        // Anything after the name but a colon and digits equal to the port is refused, so
        // "localhost:" (empty port) fails because `toUInt` sets `ok` false.
        if (!portText.startsWith(QLatin1Char(':')) || portText.mid(1).toUInt(&ok, 10) != port || !ok)
            return false;
    }
    if (name == QLatin1String("localhost"))
        return true;
    if (name == QLatin1String("::1"))
        return true;
    const QStringList octets = name.split(QLatin1Char('.'));
    if (octets.size() != 4)
        return false;
    for (const QString &octet : octets) {
        bool ok = false;
        if (octet.isEmpty() || octet.size() > 3 || octet.toUInt(&ok, 10) > 255 || !ok)
            return false;
    }
    return octets.first() == QLatin1String("127");
}

}  // namespace

ServiceAccess::ServiceAccess(std::function<quint16()> port) : port_(std::move(port)) {}

bool ServiceAccess::keyAccepted(const HttpRequest &request) const
{
    // With no key set, every request passes.
    if (apiKey_.isEmpty())
        return true;
    QString given = request.headers.value(QStringLiteral("x-api-key")).trimmed();
    // A blank header falls back to the query's token, so a page link can carry the key.
    if (given.isEmpty())
        given = parseQuery(request.path).value(QStringLiteral("token")).trimmed();
    return constantTimeEquals(given.toUtf8(), apiKey_.toUtf8());
}

bool ServiceAccess::isLoopbackOrigin(const HttpRequest &request) const
{
    const QString host = request.headers.value(QStringLiteral("host"));
    if (!isLoopbackHost(host, port_()))
        return false;
    const auto origin = request.headers.constFind(QStringLiteral("origin"));
    if (origin == request.headers.constEnd())
        return true;
    return origin.value().compare(QLatin1String("http://") + host.trimmed(), Qt::CaseInsensitive) == 0;
}

bool ServiceAccess::isLocalClient(const HttpRequest &request) const
{
    const QByteArray &peer = request.peerAddress;
    if (peer != "127.0.0.1" && peer != "::1")
        return false;
    return isLoopbackOrigin(request);
}
