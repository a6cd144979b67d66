#pragma once
// Picture files Qt cannot write, written here byte by byte: GIF, run-length coded BMP, and TGA
// of every kind. Small, and plain enough to read next to the formats' descriptions.
#include <QByteArray>
#include <QImage>
#include <QVector>

namespace handmade {

inline void putLe16(QByteArray &out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void putLe32(QByteArray &out, quint32 v)
{
    putLe16(out, int(v & 0xFFFF));
    putLe16(out, int(v >> 16));
}

// The picture's colours in the order met (at most 256 are used; others map to the last).
inline QVector<QRgb> paletteOf(const QImage &picture)
{
    QVector<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y) | 0xFF000000u;
            if (!colours.contains(c) && colours.size() < 256)
                colours.append(c);
        }
    return colours;
}

inline int indexOf(const QVector<QRgb> &palette, QRgb c)
{
    const int i = palette.indexOf(c | 0xFF000000u);
    return i < 0 ? palette.size() - 1 : i;
}

// A GIF of one frame on a logical screen of the picture's size. The data is coded with 9-bit
// codes and a clear code before the code table would grow: valid LZW that any decoder reads,
// without an encoder's dictionary. screen: the logical screen, when it is to differ.
inline QByteArray gifOf(const QImage &picture, QSize screen = QSize())
{
    if (!screen.isValid())
        screen = picture.size();
    const QVector<QRgb> palette = paletteOf(picture);
    QByteArray out("GIF89a");
    putLe16(out, screen.width());
    putLe16(out, screen.height());
    out.append(char(0xF7));  // a global table of 256 colours
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    out.append(char(0x2C));
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, picture.width());
    putLe16(out, picture.height());
    out.append('\0');
    out.append(char(8));  // minimum code size
    QByteArray data;
    quint32 bits = 0;
    int count = 0;
    const auto code9 = [&](int code) {
        bits |= quint32(code) << count;
        count += 9;
        while (count >= 8) {
            data.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    int written = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            if (written++ % 254 == 0)
                code9(256);
            code9(indexOf(palette, picture.pixel(x, y)));
        }
    code9(257);
    if (count > 0)
        data.append(char(bits & 0xFF));
    for (int at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    out.append(';');
    return out;
}

// An 8-bit BMP whose rows are run-length coded (runs of one colour, an end-of-row code after
// each row, the end-of-picture code last), bottom row first.
inline QByteArray bmpRle8Of(const QImage &picture)
{
    const QVector<QRgb> palette = paletteOf(picture);
    QByteArray pixels;
    for (int y = picture.height() - 1; y >= 0; --y) {
        int x = 0;
        while (x < picture.width()) {
            const int index = indexOf(palette, picture.pixel(x, y));
            int run = 1;
            while (x + run < picture.width() && run < 255 && indexOf(palette, picture.pixel(x + run, y)) == index)
                ++run;
            pixels.append(char(run));
            pixels.append(char(index));
            x += run;
        }
        pixels.append('\0');
        pixels.append('\0');
    }
    pixels.append('\0');
    pixels.append(char(1));
    const int offset = 14 + 40 + 256 * 4;
    QByteArray out("BM");
    putLe32(out, quint32(offset + pixels.size()));
    putLe32(out, 0);
    putLe32(out, quint32(offset));
    putLe32(out, 40);
    putLe32(out, quint32(picture.width()));
    putLe32(out, quint32(picture.height()));
    putLe16(out, 1);
    putLe16(out, 8);
    putLe32(out, 1);  // run-length coded, 8 bits
    putLe32(out, quint32(pixels.size()));
    putLe32(out, 2835);
    putLe32(out, 2835);
    putLe32(out, 256);
    putLe32(out, 0);
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append('\0');
    }
    return out + pixels;
}

// How a TGA is written.
struct Tga {
    int type = 2;    // 1 colour-mapped, 2 true colour, 3 grey; +8 run-length coded
    int depth = 24;  // bits per pixel: 8 or 16 (mapped, grey), 16, 24 or 32 (true colour)
    int alphaBits = 0;
    bool topDown = false;
    bool rightToLeft = false;
    bool footer = false;  // the later format's footer
    QByteArray id{};      // identification text after the header
};

// The picture as a TGA: true-colour pixels as blue, green, red (and alpha, from the picture's
// alpha); 16-bit ones as 5-5-5 with the top bit set for opaque; grey as the picture's grey
// (with its alpha in a second byte at 16 bits); mapped ones through a 24-bit colour map of the
// picture's colours.
inline QByteArray tgaOf(const QImage &picture, const Tga &t)
{
    const int kind = t.type & 7;
    const bool runs = t.type >= 9;
    const QVector<QRgb> palette = kind == 1 ? paletteOf(picture) : QVector<QRgb>();
    QByteArray out;
    out.append(char(t.id.size()));
    out.append(char(kind == 1 ? 1 : 0));
    out.append(char(t.type));
    putLe16(out, 0);
    putLe16(out, palette.size());
    out.append(char(kind == 1 ? 24 : 0));
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, picture.width());
    putLe16(out, picture.height());
    out.append(char(t.depth));
    out.append(char(t.alphaBits | (t.topDown ? 0x20 : 0) | (t.rightToLeft ? 0x10 : 0)));
    out.append(t.id);
    for (QRgb c : palette) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
    }
    const auto pixelBytes = [&](QRgb c) {
        QByteArray p;
        if (kind == 1) {
            const int i = indexOf(palette, c);
            p.append(char(i & 0xFF));
            if (t.depth == 16)
                p.append(char(i >> 8));
        } else if (kind == 3) {
            p.append(char(qGray(c)));
            if (t.depth == 16)
                p.append(char(qAlpha(c)));
        } else if (t.depth == 16) {
            const int v = 0x8000 | (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3);
            putLe16(p, v);
        } else {
            p.append(char(qBlue(c)));
            p.append(char(qGreen(c)));
            p.append(char(qRed(c)));
            if (t.depth == 32)
                p.append(char(qAlpha(c)));
        }
        return p;
    };
    QVector<QByteArray> pixels;
    for (int row = 0; row < picture.height(); ++row) {
        const int y = t.topDown ? row : picture.height() - 1 - row;
        for (int column = 0; column < picture.width(); ++column) {
            const int x = t.rightToLeft ? picture.width() - 1 - column : column;
            pixels.append(pixelBytes(picture.pixel(x, y)));
        }
    }
    if (!runs) {
        for (const QByteArray &p : pixels)
            out.append(p);
    } else {
        // Runs of equal pixels as run packets, the rest as raw packets; both run on across
        // rows, as writers do.
        int at = 0;
        while (at < pixels.size()) {
            int same = 1;
            while (at + same < pixels.size() && same < 128 && pixels[at + same] == pixels[at])
                ++same;
            if (same > 1) {
                out.append(char(0x80 | (same - 1)));
                out.append(pixels[at]);
                at += same;
                continue;
            }
            int raw = 1;
            while (at + raw < pixels.size() && raw < 128 &&
                   (at + raw + 1 >= pixels.size() || pixels[at + raw] != pixels[at + raw + 1]))
                ++raw;
            out.append(char(raw - 1));
            for (int i = 0; i < raw; ++i)
                out.append(pixels[at + i]);
            at += raw;
        }
    }
    if (t.footer)
        out += QByteArray(8, '\0') + QByteArray("TRUEVISION-XFILE.", 18);
    return out;
}

}  // namespace handmade
