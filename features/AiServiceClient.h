#pragma once
#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <atomic>

// Client for an OpenAI-compatible chat-completions service that reads the text of one
// image. Everything here works on values handed in by the caller (a copy of the settings),
// so the blocking call may run on a pool thread while the settings change elsewhere.
namespace AiServiceClient {

// The service settings as the user entered them; trimmed here before use.
struct Settings {
    QString baseUrl;
    QString key;
    QString model;
};

// How long one call may wait, and how much reply it accepts.
struct Limits {
    int connectTimeoutMs = 10000;  // name resolution (5 s) and connect (5 s)
    int sendTimeoutMs = 15000;
    int receiveTimeoutMs = 30000;
    int totalTimeoutMs = 120000;
    // A chat reply holding the text of one image is far smaller; anything larger is not a
    // reply we can use and would only fill memory.
    qint64 maxReplyBytes = 16 * 1024 * 1024;
};

// Whether the configured service takes images: "image" and "text" (any case, blanks
// around) decide; any other mode judges by keywords in the model name.
bool supportsImage(const QString &imageMode, const QString &model);

// The chat-completions endpoint for a base URL: "https://" is assumed when no scheme is
// given; an empty path or "/" becomes "/v1/chat/completions"; a path ending in "/v1" gets
// "/chat/completions". The result names scheme ("https", or "http" for any other scheme),
// host, port and path explicitly, and keeps a non-empty query. Invalid (QUrl::isValid()
// false) when the base URL is unusable.
QUrl endpointUrl(const QString &baseUrl);

// The compact JSON request body: one user message with the instruction and the PNG as a
// data URL, temperature 0.
QByteArray requestBody(const QString &model, const QByteArray &png);

// The text found in one JSON value: a string, an array of texts or text parts, or an
// object with one of the usual text members. Empty when there is none.
QString extractReplyText(const QJsonValue &value);

// Judges a reply that arrived: the status, then the body. Returns the recognised text, or
// an empty string with *error set. A refused request names its status, what it usually
// means, and the service's own message when the body carries one (else the body's start).
QString replyText(int status, const QByteArray &body, QString *error);

// The text a user is shown for "cancelled".
QString cancelledText();

// Sends the PNG image to the service and returns the recognised text. On any failure
// returns an empty string and, when error is not null, stores the reason there in words
// (left untouched on success). Blocks until the reply is complete, a time-out ends the
// call, or another thread sets *cancel.
QString recognize(const Settings &settings, const QByteArray &png, QString *error, const Limits &limits = Limits(),
                  const std::atomic<bool> *cancel = nullptr);

}  // namespace AiServiceClient
