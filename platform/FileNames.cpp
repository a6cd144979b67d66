/*
 * Converts file names between raw bytes and QStrings without losing bytes that are not UTF-8, and
 * between those QStrings and a printable form. decodeFileName walks the bytes with sequenceLength,
 * copying each valid UTF-8 sequence and turning every other byte into a lone surrogate.
 * encodeFileName and shownFileName both walk the QString with forEachUnit, which tells real code
 * points apart from escaped bytes and writes them back as UTF-8, as raw bytes or as \xNN.
 * fileNameFromShown rebuilds the bytes from the printable form and decodes them again.
 */
#include "platform/FileNames.h"

#include <QDir>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, for bytes 0x80..0xFF

bool isEscapedByte(char16_t unit)
{
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

bool isContinuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

// Length of the valid UTF-8 sequence at bytes[i], or 0 when the byte there starts none:
// overlong forms, surrogates and code points past U+10FFFF are not valid.
int sequenceLength(const QByteArray &bytes, int i)
{
    const int left = bytes.size() - i;
    const auto at = [&](int k) { return static_cast<unsigned char>(bytes[i + k]); };
    const unsigned char b = at(0);
    if (b < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads begin at 0xC2.
    if (b >= 0xC2 && b <= 0xDF)
        return left >= 2 && isContinuation(at(1)) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After 0xE0 the next byte must be at least 0xA0, or the form is overlong; after 0xED it
        // must be at most 0x9F, or it encodes a surrogate.
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b == 0xED ? 0x9F : 0xBF;
        return left >= 3 && isContinuation(at(1), low, high) && isContinuation(at(2)) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After 0xF0 the next byte must be at least 0x90, or the form is overlong; after 0xF4 it
        // must be at most 0x8F, keeping code points at or below U+10FFFF.
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && isContinuation(at(1), low, high) && isContinuation(at(2)) && isContinuation(at(3)) ? 4 : 0;
    }
    return 0;
}

void appendUtf8(std::string &out, char32_t cp)
{
    out += QString::fromUcs4(&cp, 1).toStdString();
}

// Walks a name as code points and escaped bytes. A lone surrogate that is no escaped byte
// cannot come from decodeFileName; it is taken as U+FFFD, as Qt would write it.
template <typename CodePoint, typename Byte>
void forEachUnit(const QString &name, CodePoint onCodePoint, Byte onByte)
{
    for (int i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
            onCodePoint(QChar::surrogateToUcs4(u, name[i + 1].unicode()));
            ++i;
        } else if (isEscapedByte(u)) {
            onByte(static_cast<unsigned char>(u - kEscapeBase));
        } else if (QChar::isSurrogate(u)) {
            onCodePoint(0xFFFD);
        } else {
            onCodePoint(u);
        }
    }
}

}  // namespace

QString decodeFileName(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size();) {
        const int n = sequenceLength(bytes, i);
        // Example: in "caf\xe9", 0xE9 leads a three-byte form but only one byte is left, so it is
        // stored as U+DCE9.
        if (n == 0) {
            out += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[i])));
            ++i;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + i, n);
        i += n;
    }
    return out;
}

QByteArray encodeFileName(const QString &name)
{
    std::string out;
    forEachUnit(
        name, [&](char32_t cp) { appendUtf8(out, cp); }, [&](unsigned char byte) { out += char(byte); });
    return QByteArray(out.data(), int(out.size()));
}

std::string shownFileName(const QString &name)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    forEachUnit(
        name,
        [&](char32_t cp) {
            // Backslashes are doubled so that a literal \x in a name cannot be read back as an
            // escaped byte.
            if (cp == '\\')
                out += "\\\\";
            else
                appendUtf8(out, cp);
        },
        [&](unsigned char byte) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xF];
        });
    return out;
}

QString fileNameFromShown(const std::string &shown)
{
    QByteArray bytes;
    bytes.reserve(int(shown.size()));
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\\' && i + 1 < shown.size() && shown[i + 1] == '\\') {
            bytes += '\\';
            ++i;
            continue;
        }
        // Needs four characters: the backslash, x and two digits. A shorter or non-hex tail falls
        // through and is copied unchanged.
        if (shown[i] == '\\' && i + 3 < shown.size() && shown[i + 1] == 'x') {
            bool hex = false;
            const int byte = QByteArray(shown.data() + i + 2, 2).toInt(&hex, 16);
            // Only bytes that cannot be ASCII are ever written this way.
            if (hex && byte >= 0x80) {
                bytes += char(byte);
                i += 3;
                continue;
            }
        }
        bytes += shown[i];
    }
    return decodeFileName(bytes);
}

QString absoluteFileName(const QString &name)
{
    if (name.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(name);
    QByteArray cwd(4096, '\0');
    // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles until the path
    // fits; any other failure leaves the name relative, only cleaned.
    while (!::getcwd(cwd.data(), size_t(cwd.size()))) {
        if (errno != ERANGE)
            return QDir::cleanPath(name);
        cwd.resize(cwd.size() * 2);
    }
    // Cut at the terminating NUL so the unused zeros in the buffer are not decoded.
    cwd.truncate(int(qstrlen(cwd.constData())));
    return QDir::cleanPath(decodeFileName(cwd) + QLatin1Char('/') + name);
}
