#!/usr/bin/env bash
# Files made to hold the program, or to be misread, two builds side by side:
#
#   bench/cli/hostile_files.sh OLD_BUILD NEW_BUILD
#
# OLD_BUILD, NEW_BUILD: build folders holding Pellmor and, for the window's lines,
# bench/window_stall/window_stall (a build without it gets no window line).
#
#   icon.ico      an icon whose directory says 256 x 256 around a 22000 x 22000 RGB PNG (1.9 MB)
#   forms.pdf     3.6 KB: a page of forms nested 8 deep, each drawing the next 8 times (16.7
#                 million squares), then a plain page with a line of text
#   cut60.bmp     a page of text as BMP, cut to 60 % (cut20.bmp: to 20 %)
#   cut60.gif     the same as GIF, cut to 60 %
#   unended.jpg   the page as JPEG without its two-byte end marker (its scans whole)
#   plain.tga     the page as an uncompressed TGA without footer (it begins as a cursor does)
#   zero.pdf      1 GB that begins as a PDF and is zeros after (a download that stopped)
#
# Prints per file and build the exit code, the answer (the text's first words or the message),
# the wall time and the peak resident memory of `Pellmor --cli` (/usr/bin/time); zero.pdf only
# for the window: the longest stall of its GUI thread while the PDF flow opens it
# (window_stall --pdf), and with --quit-after how long the window takes to end while it does.
# The machine may be shared: pin it to quiet cores (taskset -c 4-7 bench/cli/hostile_files.sh ...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=$(cd "${1:?usage: $0 OLD_BUILD NEW_BUILD}" && pwd)
new=$(cd "${2:?usage: $0 OLD_BUILD NEW_BUILD}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$here/../http" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from hostile_http import pdf_of_objects as pdf_of

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

# A 22000 x 22000 RGB PNG of white, in a one-entry icon directory that says 256 x 256.
w = h = 22000
z = zlib.compressobj(9)
row = b"\x00" + b"\xff" * (w * 3)
data = bytearray()
for _ in range(h):
    data += z.compress(row)
data += z.flush()
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 22) + png
open(work + "/icon.ico", "wb").write(icon)

def stream(dictionary, content):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(content) + content + b"endstream"

text = (b"BT /F1 28 Tf 72 700 Td (Karvo reads this line 2045) Tj 0 -40 Td "
        b"(and this second line of text 7831) Tj ET\n")
font = b"/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"

# Forms nested 8 deep, each drawing the next 8 times; page 1 draws the first 8 times.
depth, uses = 8, 8
first_form, first_page = 3, 3 + depth
objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
           b"<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2 >>" % (first_page, first_page + 2)]
use_next = b"q /F Do Q\n" * uses
for k in range(depth):
    form = b"/Type /XObject /Subtype /Form /BBox [0 0 612 792]"
    if k + 1 < depth:
        objects.append(stream(form + b" /Resources << /XObject << /F %d 0 R >> >>" % (first_form + k + 1), use_next))
    else:
        objects.append(stream(form, b"0 0 0 rg 100 100 2 2 re f\n"))
objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
               b" /Resources << /XObject << /F %d 0 R >> >> >>" % (first_page + 1, first_form))
objects.append(stream(b"", use_next))
objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R " % (first_page + 3)
               + font + b" >>")
objects.append(stream(b"", text))
open(work + "/forms.pdf", "wb").write(pdf_of(objects))

# The page of text alone, for the pictures.
open(work + "/text.pdf", "wb").write(pdf_of([
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R " + font + b" >>",
    stream(b"", text)]))
PY

pdftoppm -r 100 -singlefile "$work/text.pdf" "$work/text"          # text.ppm
pdftoppm -r 100 -singlefile -jpeg "$work/text.pdf" "$work/text"    # text.jpg
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
raw = open(work + "/text.ppm", "rb").read()
parts = raw.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pixels = parts[4]
rows = [pixels[y * w * 3:(y + 1) * w * 3] for y in range(h)]

# BMP, 24-bit, bottom row first.
stride = (w * 3 + 3) & ~3
body = bytearray()
for y in range(h - 1, -1, -1):
    r = rows[y]
    body += b"".join(r[x * 3:x * 3 + 3][::-1] for x in range(w)) + b"\0" * (stride - w * 3)
bmp = b"BM" + struct.pack("<IHHI", 54 + len(body), 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0) + bytes(body)
open(work + "/cut60.bmp", "wb").write(bmp[:len(bmp) * 6 // 10])
open(work + "/cut20.bmp", "wb").write(bmp[:len(bmp) * 2 // 10])

# GIF, black and white, 9-bit codes with a clear code every 254 (valid LZW without a dictionary).
gif = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0x80, 0, 0) + b"\xff\xff\xff\0\0\0")
gif += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x08"
codes, bits, count, n = bytearray(), 0, 0, 0
def put(code):
    global bits, count
    bits |= code << count
    count += 9
    while count >= 8:
        codes.append(bits & 255)
        bits >>= 8
        count -= 8
for y in range(h):
    r = rows[y]
    for x in range(w):
        if n % 254 == 0:
            put(256)
        put(1 if r[x * 3] < 128 else 0)
        n += 1
put(257)
if count:
    codes.append(bits & 255)
for i in range(0, len(codes), 255):
    gif += bytes([len(codes[i:i + 255])]) + codes[i:i + 255]
gif += b"\0;"
open(work + "/cut60.gif", "wb").write(bytes(gif[:len(gif) * 6 // 10]))

# TGA: uncompressed 24-bit, bottom row first, no footer.
tga = bytearray(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0))
for y in range(h - 1, -1, -1):
    r = rows[y]
    tga += b"".join(r[x * 3:x * 3 + 3][::-1] for x in range(w))
open(work + "/plain.tga", "wb").write(bytes(tga))

jpeg = open(work + "/text.jpg", "rb").read()
assert jpeg.endswith(b"\xff\xd9")
open(work + "/unended.jpg", "wb").write(jpeg[:-2])
PY
printf '%%PDF-1.7\n' >"$work/zero.pdf"
truncate -s 1G "$work/zero.pdf"

answer() { # JSON lines on standard input: the first document's text (first words) or message
    /usr/bin/python3 -c '
import json, sys
docs = [json.loads(l) for l in sys.stdin if l.startswith("{")]
out = []
for d in docs:
    out.append(" ".join(d.get("text", "").split()[:4]) if d.get("code") == 0 else d.get("msg", "?"))
print(" | ".join(out)[:70] or "-")'
}

printf '%-12s %-4s %4s %8s %8s  %s\n' file build exit seconds peak_MB answer
for name in icon.ico forms.pdf cut60.bmp cut20.bmp cut60.gif unended.jpg plain.tga; do
    for side in old new; do
        build=$old
        [ "$side" = new ] && build=$new
        set +e
        QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$work/time" "$build/Pellmor" --cli "$work/$name" \
            >"$work/out" 2>"$work/err"
        code=$?
        set -e
        # time puts "Command exited with non-zero status N" first when the program fails
        read -r secs kb < <(tail -n 1 "$work/time")
        printf '%-12s %-4s %4s %8s %8d  %s\n' "$name" "$side" "$code" "$secs" "$((kb / 1024))" "$(answer <"$work/out")"
    done
done

echo
echo "the window's PDF flow on zero.pdf (1 GB that begins as a PDF):"
for side in old new; do
    build=$old
    [ "$side" = new ] && build=$new
    stall=$build/bench/window_stall/window_stall
    if [ ! -x "$stall" ]; then
        echo "  $side: no window_stall in $build"
        continue
    fi
    QT_QPA_PLATFORM=offscreen "$stall" --pdf "$work/zero.pdf" 2>/dev/null | sed -n "s/^longest GUI stall over.*: /  $side: longest GUI stall /p"
    set +e
    closed=$(QT_QPA_PLATFORM=offscreen "$stall" --pdf "$work/zero.pdf" --quit-after 1000 2>/dev/null | grep '^closed')
    code=$?
    set -e
    if [ $code -eq 0 ]; then
        echo "  $side: $closed"
    else
        echo "  $side: (no --quit-after: closing waits for the GUI thread, as long as the stall above)"
    fi
done
