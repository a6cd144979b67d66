/*
 * Turns one PNG into recognised text through a chat-completions service over HTTP. recognize trims
 * and checks the settings, builds the address with endpointUrl and the JSON with requestBody, and
 * posts it with HttpClient::post. Failures that leave no reply to judge become user-facing text
 * through transportFailureText; a reply that arrived goes to replyText, which searches the varied
 * shapes services send with extractReplyText. No state is kept between calls.
 */
#include "features/AiServiceClient.h"

#include "platform/HttpClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

namespace AiServiceClient {

namespace {

const QString kInstruction = QStringLiteral("请识别图片中的文字，只返回识别出的文本，不要解释。");
const QByteArray kUserAgent = QByteArrayLiteral("Karvo/1.1");
// The cut counts bytes, so it can split a UTF-8 sequence; fromUtf8 turns the broken tail into
// replacement characters.
constexpr int kSnippetBytes = 300;

QString snippetOf(const QByteArray &body)
{
    return QString::fromUtf8(body.left(kSnippetBytes));
}

// Lets a caller write "return fail(...)": the result is always empty, and a null error pointer is
// allowed.
QString fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return QString();
}

// The key goes into a header line; anything outside printable ASCII could break the line
// open and add headers of its own.
bool isHeaderSafe(const QString &key)
{
    // Checks each UTF-16 unit, so CR, LF, DEL and every non-ASCII character are rejected; an empty
    // key passes, but recognize refuses one earlier.
    for (const QChar ch : key)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7e)
            return false;
    return true;
}

// Why the exchange ended before a reply could be judged: the connection to the host was not
// made ("连接主机失败"), or sending the request or receiving its reply failed ("请求失败"),
// with libcurl's error number, as the operating system's HTTP client would give its own.
QString transportFailureText(const HttpClient::PostResponse &response, const Limits &limits)
{
    using HttpClient::Cause;
    // The cause is checked before the failure kind: a host that cannot be found, refuses or cannot
    // be reached gets the connect text whichever stage reported it.
    switch (response.cause) {
    case Cause::Cancelled:
        return cancelledText();
    case Cause::TooLarge:
        return QStringLiteral("响应过大，超过 %1 字节").arg(limits.maxReplyBytes);
    case Cause::HostNotFound:
    case Cause::Refused:
    case Cause::Unreachable:
    case Cause::ConnectTimedOut:
        return QStringLiteral("连接主机失败: %1").arg(response.errorCode);
    default:
        break;
    }
    // With no specific cause, only the failure kind tells a failed connection from a failed
    // exchange.
    if (response.failure == HttpClient::Failure::Connect)
        return QStringLiteral("连接主机失败: %1").arg(response.errorCode);
    return QStringLiteral("请求失败: %1").arg(response.errorCode);
}

}  // namespace

QString cancelledText()
{
    return QStringLiteral("已取消");
}

bool supportsImage(const QString &imageMode, const QString &model)
{
    // An explicit mode decides on its own; any other value, an empty one included, falls through
    // to the model name.
    const QString mode = imageMode.trimmed().toLower();
    if (mode == QLatin1String("image"))
        return true;
    if (mode == QLatin1String("text"))
        return false;
    // Plain substring matching: " Qwen2.5-VL-72B " becomes "qwen2.5-vl-72b", which contains "vl"
    // and gives true; any name holding one of these letter groups counts.
    static const char *const keywords[] = {"vision",  "image",         "vl",      "omni",     "gpt-4o",
                                           "gpt-4.1", "gemini",        "qwen-vl", "qwen2-vl", "qwen2.5-vl",
                                           "glm-4v",  "doubao-vision", "pixtral"};
    const QString name = model.trimmed().toLower();
    for (const char *keyword : keywords)
        if (name.contains(QLatin1String(keyword)))
            return true;
    return false;
}

QUrl endpointUrl(const QString &baseUrl)
{
    QString text = baseUrl.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));

    QUrl url(text, QUrl::TolerantMode);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/"))
        path = QStringLiteral("/v1/chat/completions");
    else if (path.endsWith(QLatin1String("/v1")))
        path += QLatin1String("/chat/completions");

    if (!url.isValid() || url.host(QUrl::FullyDecoded).isEmpty())
        return QUrl();

    // Only the host, port, path and query of the base URL reach the request: any scheme but
    // https means plain HTTP, and user info or a fragment are not sent.
    const bool secure = url.scheme().toLower() == QLatin1String("https");
    QUrl endpoint;
    endpoint.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    endpoint.setHost(url.host(QUrl::FullyDecoded));
    endpoint.setPort(url.port(secure ? 443 : 80));
    endpoint.setPath(path, QUrl::DecodedMode);
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        endpoint.setQuery(query, QUrl::TolerantMode);
    // The rebuilt URL is checked again, since a host or query accepted in tolerant mode may still
    // fail here.
    if (!endpoint.isValid() || endpoint.host().isEmpty())
        return QUrl();
    return endpoint;
}

QByteArray requestBody(const QString &model, const QByteArray &png)
{
    QJsonObject textPart;
    textPart.insert(QStringLiteral("type"), QStringLiteral("text"));
    textPart.insert(QStringLiteral("text"), kInstruction);

    QJsonObject imageUrl;
    // Base64 output is plain ASCII, so fromLatin1 reproduces it byte for byte.
    imageUrl.insert(QStringLiteral("url"), QString::fromLatin1("data:image/png;base64," + png.toBase64()));
    QJsonObject imagePart;
    imagePart.insert(QStringLiteral("type"), QStringLiteral("image_url"));
    imagePart.insert(QStringLiteral("image_url"), imageUrl);

    QJsonObject message;
    message.insert(QStringLiteral("role"), QStringLiteral("user"));
    message.insert(QStringLiteral("content"), QJsonArray{textPart, imagePart});

    QJsonObject body;
    body.insert(QStringLiteral("model"), model);
    body.insert(QStringLiteral("messages"), QJsonArray{message});
    body.insert(QStringLiteral("temperature"), 0);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Recurses through the value: arrays join their non-empty parts with newlines, and objects take
// the first member in the list below whose text is non-empty. For
// {"content":[{"type":"text","text":"A"},{"text":"B"}]} the result is "A\nB". Numbers, booleans
// and null give an empty string.
QString extractReplyText(const QJsonValue &value)
{
    // Nesting is bounded by the JSON parser's own depth limit.
    if (value.isString())
        return value.toString().trimmed();
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue &element : value.toArray()) {
            const QString part = extractReplyText(element);
            if (!part.isEmpty())
                parts << part;
        }
        return parts.join(QLatin1Char('\n')).trimmed();
    }
    if (value.isObject()) {
        static const char *const members[] = {"content", "text",     "output_text", "result",
                                              "answer",  "response", "message",     "recognized_text"};
        const QJsonObject object = value.toObject();
        for (const char *member : members) {
            const auto it = object.constFind(QLatin1String(member));
            if (it == object.constEnd())
                continue;
            const QString text = extractReplyText(it.value());
            if (!text.isEmpty())
                return text;
        }
    }
    return QString();
}

QString replyText(int status, const QByteArray &body, QString *error)
{
    const QString snippet = snippetOf(body);
    // Any status outside 2xx is an error whatever the body holds; a body mentioning "image input"
    // in any case gets the longer message about choosing a model that takes images.
    if (status < 200 || status > 299) {
        if (snippet.contains(QLatin1String("image input"), Qt::CaseInsensitive))
            return fail(error, QStringLiteral("HTTP %1: API 已连通，但当前模型或服务路由不支持图片输入。"
                                              "OCR 需要视觉/图片输入模型，请在 Model 中换成支持图片识别的模型，"
                                              "Base URL 仍使用 OpenAI 兼容地址即可。\n\n接口返回: %2")
                                   .arg(status)
                                   .arg(snippet));
        return fail(error, QStringLiteral("HTTP %1: %2").arg(status).arg(snippet));
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(error, QStringLiteral("响应不是有效 JSON: ") + snippet);
    const QJsonObject reply = document.object();  // empty for a document that is no object

    const QJsonValue choices = reply.value(QLatin1String("choices"));
    // Only the first choice is read, trying its message, then a streamed delta, then plain text.
    if (choices.isArray() && !choices.toArray().isEmpty()) {
        const QJsonObject first = choices.toArray().first().toObject();
        for (const char *member : {"message", "delta", "text"}) {
            const QString text = extractReplyText(first.value(QLatin1String(member)));
            if (!text.isEmpty())
                return text;
        }
    }
    // Services that do not use choices are searched for these top-level members, in this order.
    for (const char *member : {"output_text", "text", "result", "answer", "response"}) {
        const QString text = extractReplyText(reply.value(QLatin1String(member)));
        if (!text.isEmpty())
            return text;
    }
    return fail(error, QStringLiteral("接口返回成功，但没有找到可识别的文本字段: ") + snippet);
}

QString recognize(const Settings &settings, const QByteArray &png, QString *error, const Limits &limits,
                  const std::atomic<bool> *cancel)
{
    const QString baseUrl = settings.baseUrl.trimmed();
    const QString key = settings.key.trimmed();
    const QString model = settings.model.trimmed();
    // The checks run on trimmed copies, so a field of blanks alone counts as not filled in.
    if (baseUrl.isEmpty() || key.isEmpty() || model.isEmpty())
        return fail(error, QStringLiteral("API Key、Base URL 或 Model 未填写完整"));
    if (!isHeaderSafe(key))
        return fail(error, QStringLiteral("API Key 含有无效字符"));

    const QUrl endpoint = endpointUrl(baseUrl);
    if (!endpoint.isValid())
        return fail(error, QStringLiteral("Base URL 无效"));

    HttpClient::PostRequest request;
    request.url = endpoint.toEncoded();
    request.headers = {QByteArrayLiteral("Content-Type: application/json"),
                       QByteArrayLiteral("Authorization: Bearer ") + key.toLatin1()};
    request.body = requestBody(model, png);
    request.userAgent = kUserAgent;
    request.connectTimeoutMs = limits.connectTimeoutMs;
    request.sendIdleTimeoutMs = limits.sendTimeoutMs;
    request.receiveIdleTimeoutMs = limits.receiveTimeoutMs;
    request.totalTimeoutMs = limits.totalTimeoutMs;
    request.maxResponseBytes = limits.maxReplyBytes;

    // A null pointer means the call can end only by completion, failure or time-out.
    request.cancel = cancel;

    const HttpClient::PostResponse response = HttpClient::post(request);
    // Init and Setup failures happen before any exchange and report only the error code.
    switch (response.failure) {
    case HttpClient::Failure::None:
        break;
    case HttpClient::Failure::Init:
        return fail(error, QStringLiteral("WinHTTP 初始化失败: %1").arg(response.errorCode));
    case HttpClient::Failure::Setup:
        return fail(error, QStringLiteral("创建 HTTP 请求失败: %1").arg(response.errorCode));
    case HttpClient::Failure::Connect:
        return fail(error, transportFailureText(response, limits));
    case HttpClient::Failure::Transfer:
        // Once the status line is in, a broken body is judged by what arrived of it; a
        // cut-off success reply would only read as broken JSON, so that one says what happened.
        if (response.status == 0 || response.cause == HttpClient::Cause::Cancelled ||
            (response.cause == HttpClient::Cause::TooLarge && response.status >= 200 && response.status <= 299))
            return fail(error, transportFailureText(response, limits));
        // A non-2xx reply, even a cut-off one, goes on to replyText with whatever of its body
        // arrived.
        break;
    }

    return replyText(response.status, response.body, error);
}

}  // namespace AiServiceClient
