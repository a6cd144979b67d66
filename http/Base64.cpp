/*
 * Encodes bytes as standard Base64. Each full group of three bytes becomes four alphabet
 * characters, and a tail of one or two bytes is padded with "=" to a multiple of four.
 */
#include "http/Base64.h"

QByteArray base64Encode(const QByteArray &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    QByteArray out;
    // Four characters per started group of three, so 5 input bytes reserve 8.
    out.reserve(((n + 2) / 3) * 4);
    int i = 0;
    for (; i + 2 < n; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out.append(alphabet[(v >> 18) & 63]).append(alphabet[(v >> 12) & 63])
            .append(alphabet[(v >> 6) & 63]).append(alphabet[v & 63]);
    }
    // A one-byte tail "M" (77) gives v = 0x4D0000, indices 19 and 16, so "TQ==". Two tail bytes
    // give three characters and one "=".
    if (n - i == 1) {
        const unsigned v = in[i] << 16;
        out.append(alphabet[(v >> 18) & 63]).append(alphabet[(v >> 12) & 63]).append("==");
    } else if (n - i == 2) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out.append(alphabet[(v >> 18) & 63]).append(alphabet[(v >> 12) & 63])
            .append(alphabet[(v >> 6) & 63]).append('=');
    }
    return out;
}
