// "/tiptrace": the automation actions over HTTP, on this machine's screen.
#include "http/TiptraceRoute.h"

#include "automation/TiptraceArgs.h"
#include "automation/TiptraceDesktop.h"
#include "automation/TiptraceSession.h"
#include "documents/TiptraceJson.h"
#include "http/EngineBusy.h"
#include "http/OcrHttpServer.h"

#include <QStringList>

#include <climits>

namespace {

// Where the value of "key" starts: after the quoted name and any tab, space or colon bytes;
// -1 when the name does not occur.
int valueStart(const QByteArray &body, const char *key)
{
    const QByteArray name = QByteArray("\"") + QByteArray(key) + "\"";
    int i = body.indexOf(name);
    if (i < 0)
        return -1;
    i += name.size();
    while (i < body.size() && (body.at(i) == '\t' || body.at(i) == ' ' || body.at(i) == ':'))
        ++i;
    return i;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

void appendUtf8(QByteArray &out, unsigned code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

QByteArray reply(bool success, const std::string &data, const std::string &message)
{
    return QByteArray::fromStdString(tiptraceResultJson(success, data, message));
}

QByteArray failure(const std::string &message, const std::string &data = std::string())
{
    return reply(false, data, message);
}

// The reply after a clipboard copy: the service keeps running, so it serves the text itself.
QByteArray replyWithClipboard(const std::string &data, const std::string &message)
{
    std::string why;
    if (!copyTextToClipboard(data, ClipboardHolding::WhileRunning, &why)) {
        qWarning("[http] tiptrace: clipboard not available: %s", why.c_str());
        return failure("复制到剪贴板失败", data);
    }
    return reply(true, data, message);
}

const char *mouseVerb(TiptraceAction action)
{
    switch (action) {
    case TiptraceAction::Click:
        return "已点击";
    case TiptraceAction::Double:
        return "已双击";
    case TiptraceAction::Right:
        return "已右击";
    default:
        return "已移动";
    }
}

} // namespace

QString jsonStringField(const QByteArray &body, const char *key, const QString &fallback)
{
    const int start = valueStart(body, key);
    if (start < 0 || start >= body.size() || body.at(start) != '"')
        return fallback;
    const int end = body.indexOf('"', start + 1);
    if (end < 0)
        return fallback;
    QByteArray value = jsonUnescape(body.mid(start + 1, end - start - 1));
    const int zero = value.indexOf('\0');
    if (zero >= 0)
        value.truncate(zero);
    return QString::fromUtf8(value);
}

int jsonIntField(const QByteArray &body, const char *key)
{
    int i = valueStart(body, key);
    if (i < 0 || i >= body.size())
        return 1;
    const char first = body.at(i);
    if (first != '-' && (first < '0' || first > '9'))
        return 1;
    bool negative = false;
    if (first == '-') {
        negative = true;
        ++i;
    }
    qint64 value = 0;
    for (; i < body.size() && body.at(i) >= '0' && body.at(i) <= '9'; ++i) {
        value = value * 10 + (body.at(i) - '0');
        if (value > qint64(INT_MAX) + 1)
            value = qint64(INT_MAX) + 1;  // keep going to the end of the digits, without overflow
    }
    value = negative ? -value : value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

QByteArray jsonUnescape(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    const int n = bytes.size();
    for (int i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c != '\\' || i + 1 >= n) {
            out += c;
            continue;
        }
        const char next = bytes.at(i + 1);
        switch (next) {
        case '"':
            out += '"';
            ++i;
            break;
        case '\\':
            out += '\\';
            ++i;
            break;
        case 'n':
            out += '\n';
            ++i;
            break;
        case 'r':
            out += '\r';
            ++i;
            break;
        case 't':
            out += '\t';
            ++i;
            break;
        case 'u':
            if (i + 5 < n) {
                unsigned code = 0;
                for (int k = 2; k <= 5; ++k)
                    code = code * 16 + unsigned(hexValue(bytes.at(i + k)));
                appendUtf8(out, code);
                i += 5;
            } else {
                out += c;
            }
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

bool parseRegion(const QString &text, int &x, int &y, int &w, int &h)
{
    x = y = w = h = 0;
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return false;
    x = parts[0].toInt();
    y = parts[1].toInt();
    w = parts[2].toInt();
    h = parts[3].toInt();
    return true;
}

QByteArray OcrHttpServer::handleTiptrace(const QByteArray &body)
{
    const QString actionName = jsonStringField(body, "action");
    const std::string text = jsonStringField(body, "text").toStdString();
    const int occurrence = jsonIntField(body, "occurrence");
    const std::string locationName = jsonStringField(body, "location", QStringLiteral("center")).toStdString();
    const QString region = jsonStringField(body, "region");
    const std::string image = jsonStringField(body, "image").toStdString();

    if (actionName.isEmpty())
        return failure("缺少 action 参数");
    const TiptraceAction action = tiptraceActionFromName(actionName.toStdString());
    // Checked before the screen is captured: a request that cannot be served takes no picture.
    if (action == TiptraceAction::None)
        return failure("未知 action: " + actionName.toStdString());
    if (tiptraceActionTakesText(action) && text.empty())
        return failure("缺少 text 参数");

    // The engine may be lent by the main window; waiting for it would freeze the GUI thread
    // that the main window needs to finish its own recognition.
    TiptraceSession session(engine_.get(), false);
    const ClickLocation location = parseClickLocation(locationName);
    if (!image.empty()) {
        const int n = session.loadImage(image);
        if (n == TiptraceSession::kEngineBusy)
            throw EngineBusy();
        if (n < 0)
            return failure("图片识别失败");
    } else {
        int x = 0, y = 0, w = 0, h = 0;
        if (!region.isEmpty())
            parseRegion(region, x, y, w, h);
        const int n = session.captureScreen(x, y, w, h);
        if (n == TiptraceSession::kEngineBusy)
            throw EngineBusy();
        if (n < 0) {
            qWarning("[http] tiptrace: screen capture failed: %s", session.lastError().c_str());
            return failure("屏幕截图失败");
        }
    }

    switch (action) {
    case TiptraceAction::Get:
        return replyWithClipboard(session.allText(), "文本已复制到剪贴板");
    case TiptraceAction::List:
        return QByteArray::fromStdString(tiptraceListJson(session.blocks(), session.originX(), session.originY()));
    case TiptraceAction::Check:
        return replyWithClipboard(blocksContain(session.blocks(), text) ? "是" : "否", "检查完成");
    case TiptraceAction::PosAll: {
        std::string lines;
        for (int i = 0; i < session.blockCount(); ++i) {
            int box[8];
            session.blockBox(i, box);
            if (i > 0)
                lines += '\n';
            lines += session.blocks()[size_t(i)].text + ": " + boxPointText(box, location);
        }
        return replyWithClipboard(lines, "坐标已复制到剪贴板");
    }
    default:
        break;
    }

    int x = 0, y = 0;
    if (!session.findText(text, occurrence, location, x, y))
        return failure("未找到指定文字");
    const std::string point = pointText(x, y);
    if (action == TiptraceAction::Pos)
        return replyWithClipboard(point, "坐标已复制到剪贴板");
    std::string why;
    if (!sendMouseAction(mouseAction(action), x, y, &why)) {
        qWarning("[http] tiptrace: pointer input failed: %s", why.c_str());
        return failure("鼠标操作失败", point);
    }
    return reply(true, point, std::string(mouseVerb(action)) + ": " + text + " (" + point + ")");
}
