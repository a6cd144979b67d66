#!/usr/bin/python3
"""Makes the large pictures of the large-picture benchmark, each with its lines beside it.

    make_pictures.py OUTDIR [NAME...]
    make_pictures.py --bad OUTDIR


For every picture OUTDIR gets NAME.png and NAME.txt, the text of each line on a line of its
own, top to bottom and left to right. The pictures are drawn with ImageMagick's convert
(/usr/bin/convert, Debian's imagemagick) in DejaVu Sans and Noto Sans CJK SC: full-screen
captures of big screens, long screenshots of chats and web pages, a tall page, a wide strip,
in English and Chinese, dark text on light and light text on dark. The texts come from a
fixed seed, so every run draws the same pictures. Without NAMEs all are made.

With --bad it writes pictures that must neither crash the engine nor take it unbounded time
or memory, without text files: 1 x 100000, 100000 x 1, pure noise at 3840 x 2160 and at
8000 x 8000, and a blank picture of 79 million pixels, just under the program's limit.
"""
import os
import random
import struct
import subprocess
import sys
import zlib

CONVERT = "/usr/bin/convert"
LATIN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
CJK_FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"

WORDS = ("settings folder account window screen message update version network printer "
         "document picture review meeting project report budget invoice customer order "
         "delivery status backup server client request answer shared drive install remove "
         "select open close save export import search filter sort column table chart "
         "monday friday morning evening today tomorrow please thanks check again later").split()

PHRASES = ("今天下午三点开会 请把文件发给我 项目进度已经更新 服务器正在维护 明天上午十点见 "
           "订单已经发货 发票请在月底前提交 客户反馈很好 我们下周再讨论 系统升级完成 "
           "数据备份成功 网络连接正常 打印机需要更换墨盒 会议室已经预订 预算表请再核对一遍 "
           "请检查设置文件夹 新版本修复了几个问题 周五之前完成报告 感谢大家的支持 "
           "图片已经上传到共享盘").split()


def english_line(rng, index, words):
    body = " ".join(rng.choice(WORDS) for _ in range(words))
    return f"Row{index:03d}: {body.capitalize()} {rng.randint(10, 9999)}"


def chinese_line(rng, index, phrases):
    body = "，".join(rng.choice(PHRASES) for _ in range(phrases))
    return f"第{index}条：{body}。"


# ImageMagick's policy refuses canvases wider than 16000 pixels: wider pictures are drawn in
# pieces side by side and written here.
PIECE = 15000


def draw_rgb(width, height, lines, positions, font, size, dark_on_light, left=0):
    """The raw RGB bytes of the part of the picture from x = left, width pixels wide. A position
    may carry a point size of its own as a third value."""
    background, foreground = ("white", "black") if dark_on_light else ("#1e1e1e", "#e8e8e8")
    # 96 dpi, a screen's: 20 pt is then a 27-pixel line.
    args = [CONVERT, "-size", f"{width}x{height}", f"xc:{background}", "-density", "96", "-font", font,
            "-fill", foreground]
    for text, (x, y, *own) in zip(lines, positions):
        args += ["-pointsize", str(own[0] if own else size), "-annotate", f"{x - left:+d}+{y}", text]
    args += ["-depth", "8", "RGB:-"]
    return subprocess.run(args, check=True, stdout=subprocess.PIPE).stdout


def write_png(path, width, height, rgb_rows):
    """rgb_rows: an iterable of height rows of width * 3 bytes, compressed as they come."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    z = zlib.compressobj(6)
    data = bytearray()
    for row in rgb_rows:
        data += z.compress(b"\x00" + row)
    data += z.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", bytes(data)))
        f.write(chunk(b"IEND", b""))


def bad_pictures(out):
    rng = random.Random("noise")
    plain = lambda w, h, colour: (bytes(colour) * w for _ in range(h))
    noise = lambda w, h: (rng.randbytes(w * 3) for _ in range(h))
    for name, w, h, rows in [
        ("thin_1x100000", 1, 100000, lambda: plain(1, 100000, (40, 40, 40))),
        ("flat_100000x1", 100000, 1, lambda: plain(100000, 1, (40, 40, 40))),
        ("noise_3840x2160", 3840, 2160, lambda: noise(3840, 2160)),
        ("noise_8000x8000", 8000, 8000, lambda: noise(8000, 8000)),
        ("blank_10500x7520", 10500, 7520, lambda: plain(10500, 7520, (255, 255, 255))),
    ]:
        write_png(os.path.join(out, name + ".png"), w, h, rows())


def draw(path, width, height, lines, positions, font, size, dark_on_light):
    """lines[i] drawn with its baseline at positions[i] = (x, y), saved as 8-bit RGB PNG (what a
    screenshot tool saves)."""
    pieces = []
    for left in range(0, width, PIECE):
        w = min(PIECE, width - left)
        data = draw_rgb(w, height, lines, positions, font, size, dark_on_light, left)
        pieces.append([data[y * w * 3:(y + 1) * w * 3] for y in range(height)])
    write_png(path, width, height, (b"".join(p[y] for p in pieces) for y in range(height)))


def rows(rng, count, make, height, top, pitch, left=40):
    lines = [make(rng, i + 1) for i in range(count)]
    positions = [(left, top + i * pitch) for i in range(count)]
    assert positions[-1][1] < height, "the last line must fit"
    return lines, positions


def chat(rng, count, make, height, pitch):
    """Messages alternate sides, as in a chat window."""
    lines = [make(rng, i + 1) for i in range(count)]
    positions = [(40 if i % 2 == 0 else 160, 60 + i * pitch) for i in range(count)]
    assert positions[-1][1] < height
    return lines, positions


def headed(rng, sections, heading_size, lines_per_section, make, size, pitch):
    """Sections of small lines under large headings, as a settings page or a report on a big
    screen: the headings alone would look legible to a detector run that loses the rest."""
    lines, positions = [], []
    y = 20
    for s in range(sections):
        y += int(heading_size * 96 / 72 * 1.3)
        lines.append(f"Section {s + 1}: {rng.choice(WORDS).capitalize()} {rng.choice(WORDS)}")
        positions.append((40, y, heading_size))
        y += int(heading_size * 96 / 72 * 0.5)
        for _ in range(lines_per_section):
            y += pitch
            lines.append(make(rng, len(lines) + 1 - s - 1))
            positions.append((40, y))
    return lines, positions


def strip(rng, width, height, size):
    """Short phrases one after another along a wide strip, far enough apart to be lines of
    their own."""
    lines, positions = [], []
    advance = size * 96 / 72 * 0.62  # DejaVu Sans's mean advance, a little over
    x, i = 30, 1
    while True:
        text = f"Item{i:02d} {rng.choice(WORDS)} {rng.choice(WORDS)} {rng.randint(10, 999)}"
        if x + len(text) * advance > width - 30:
            break
        lines.append(text)
        positions.append((x, height // 2 + int(size * 96 / 72 / 3)))
        x += int(len(text) * advance) + 300
        i += 1
    return lines, positions


def pictures():
    """name -> (width, height, font, point size, dark on light, layout(rng) -> lines, positions)."""
    en = lambda words: (lambda rng, i: english_line(rng, i, words))
    zh = lambda phrases: (lambda rng, i: chinese_line(rng, i, phrases))
    return {
        # A 4K screen at 1:1: 20 pt is a large text there, 11 pt an ordinary one.
        "screen_3840x2160_en": (3840, 2160, LATIN_FONT, 20, True, lambda r: rows(r, 40, en(8), 2160, 60, 52)),
        "screen_3840x2160_en_small_dark": (3840, 2160, LATIN_FONT, 11, False,
                                           lambda r: rows(r, 60, en(12), 2160, 40, 34)),
        "screen_3840x2160_en_headed": (3840, 2160, LATIN_FONT, 11, True,
                                       lambda r: headed(r, 3, 40, 15, en(12), 11, 34)),
        "screen_2560x1440_zh": (2560, 1440, CJK_FONT, 14, True, lambda r: rows(r, 36, zh(3), 1440, 50, 38)),
        "long_1080x3000_en": (1080, 3000, LATIN_FONT, 20, True, lambda r: rows(r, 50, en(5), 3000, 60, 58)),
        "long_1080x6000_en": (1080, 6000, LATIN_FONT, 20, True, lambda r: rows(r, 100, en(5), 6000, 60, 59)),
        "long_1080x6000_zh_dark": (1080, 6000, CJK_FONT, 18, False, lambda r: rows(r, 100, zh(2), 6000, 60, 59)),
        "page_2400x5200_en": (2400, 5200, LATIN_FONT, 24, True,
                              lambda r: rows(r, 120, en(11), 5200, 80, 42, left=120)),
        "chat_1080x12000_en": (1080, 12000, LATIN_FONT, 20, True, lambda r: chat(r, 200, en(5), 12000, 59)),
        "chat_1080x12000_zh_dark": (1080, 12000, CJK_FONT, 18, False, lambda r: chat(r, 200, zh(2), 12000, 59)),
        "strip_30000x60_en": (30000, 60, LATIN_FONT, 24, True, lambda r: strip(r, 30000, 60, 24)),
    }


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--bad" and len(sys.argv) == 3:
        os.makedirs(sys.argv[2], exist_ok=True)
        bad_pictures(sys.argv[2])
        return
    out = sys.argv[1]
    wanted = set(sys.argv[2:])
    os.makedirs(out, exist_ok=True)
    for name, (width, height, font, size, dark, layout) in pictures().items():
        if wanted and name not in wanted:
            continue
        rng = random.Random(name)
        lines, positions = layout(rng)
        draw(os.path.join(out, name + ".png"), width, height, lines, positions, font, size, dark)
        with open(os.path.join(out, name + ".txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
