#!/usr/bin/env bash
# Pages and lines that stand on their head, through `Pellmor --cli`, two builds side by side:
#
#   bench/engine_bench/turned_pages_bench.sh OLD_PELLMOR NEW_PELLMOR [PAGES]
#
# The PAGES (default 14) pages with the most text of the Simplified Chinese Debian Edu manual
# (bench/manual_pages.sh) at 150 dpi are read three ways by each build: upright, turned by 180
# degrees as whole pages, and as single lines: every block the old build finds on the upright
# pages cut out (its box's bounds and 4 pixels around) and turned by 180 degrees, one picture
# each, so that nothing on the picture tells the line's orientation but the line itself. The
# pages are scored by character F1 against the text pdftotext takes from them (characters as a
# bag, blanks left out); a turned line by the character F1 of its reading against the same
# build's reading of the line upright in the same cut. Prints per build the mean F1 of upright
# and turned pages, and of the turned lines with the count read wholly as upright (F1 1.0) and
# the count of lines read as less than half of it. With CORES=list the programs run pinned.
# Nothing is written into the source tree; PAGES_DIR=dir keeps the pictures there.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES]}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES]}
pages=${3:-14}
. "$(dirname "$0")/../manual_pages.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=${PAGES_DIR:-$work/pictures}
mkdir -p "$root/truth" "$root/ppm" "$root/upright" "$root/turned" "$root/lines-upright" "$root/lines-turned"
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")

for p in $(manual_pages_with_most_text "$pages"); do
  name=$(printf 'page-%03d' "$p")
  pdftotext -f "$p" -l "$p" -enc UTF-8 "$manual_pdf" "$root/truth/$name.txt"
  pdftoppm -r 150 -f "$p" -l "$p" -singlefile "$manual_pdf" "$root/ppm/$name"
done

# Pictures as 24-bit BMP files, turned by 180 degrees by reversing the order of the pixels.
pictures() { # mode (pages | lines) [old build's JSON of the upright pages]
  /usr/bin/python3 - "$root" "$@" <<'PY'
import json, os, struct, sys

root, mode = sys.argv[1], sys.argv[2]

def read_ppm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255"
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]

def write_bmp(path, w, h, rgb):
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray(rgb[y * w * 3:(y + 1) * w * 3])
        row[0::3], row[2::3] = row[2::3], row[0::3]  # RGB to BGR
        rows.append(bytes(row) + b"\0" * (stride - w * 3))
    body = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 3780, 3780, 0, 0)
    open(path, "wb").write(header + info + body)

def turned(w, h, rgb):
    pixels = [rgb[i:i + 3] for i in range(0, len(rgb), 3)]
    return b"".join(reversed(pixels))

def crop(w, h, rgb, x0, y0, x1, y1):
    return b"".join(rgb[(y * w + x0) * 3:(y * w + x1) * 3] for y in range(y0, y1))

names = sorted(n[:-4] for n in os.listdir(f"{root}/ppm") if n.endswith(".ppm"))
if mode == "pages":
    for name in names:
        w, h, rgb = read_ppm(f"{root}/ppm/{name}.ppm")
        write_bmp(f"{root}/upright/{name}.bmp", w, h, rgb)
        write_bmp(f"{root}/turned/{name}.bmp", w, h, turned(w, h, rgb))
else:
    for line in open(sys.argv[3], encoding="utf-8"):
        if not line.startswith("{"):
            continue
        doc = json.loads(line)
        name = os.path.basename(doc["file"]).rsplit(".", 1)[0]
        w, h, rgb = read_ppm(f"{root}/ppm/{name}.ppm")
        for k, block in enumerate(doc.get("blocks") or []):
            xs, ys = block["box"][0::2], block["box"][1::2]
            x0, y0 = max(0, min(xs) - 4), max(0, min(ys) - 4)
            x1, y1 = min(w, max(xs) + 5), min(h, max(ys) + 5)
            if x1 - x0 < 8 or y1 - y0 < 8:
                continue
            cw, ch = x1 - x0, y1 - y0
            part = crop(w, h, rgb, x0, y0, x1, y1)
            write_bmp(f"{root}/lines-upright/{name}-{k:03d}.bmp", cw, ch, part)
            write_bmp(f"{root}/lines-turned/{name}-{k:03d}.bmp", cw, ch, turned(cw, ch, part))
PY
}

read_folder() { # program folder output
  env QT_QPA_PLATFORM=offscreen "${pin[@]}" "$1" --cli --coords "$2" >"$3" 2>/dev/null || true
}

pictures pages
for side in old new; do
  program=$old
  [ "$side" = new ] && program=$new
  read_folder "$program" "$root/upright" "$work/$side.upright.json"
  read_folder "$program" "$root/turned" "$work/$side.turned.json"
done
pictures lines "$work/old.upright.json"
for side in old new; do
  program=$old
  [ "$side" = new ] && program=$new
  read_folder "$program" "$root/lines-upright" "$work/$side.lines-upright.json"
  read_folder "$program" "$root/lines-turned" "$work/$side.lines-turned.json"
done

PYTHONPATH="$(dirname "$0")/.." /usr/bin/python3 - "$root/truth" "$work" <<'PY'
import json, os, sys

from char_f1 import chars, f1 as char_f1

truth_dir, work = sys.argv[1:3]

def f1(got, truth):
    # A page with no text read as none reads right.
    if not chars(truth) and not chars(got):
        return 1.0
    return char_f1(got, truth)

def texts(path):
    out = {}
    for line in open(path, encoding="utf-8"):
        if line.startswith("{"):
            doc = json.loads(line)
            name = os.path.basename(doc.get("file", "")).rsplit(".", 1)[0]
            out[name] = "\n".join(b.get("text", "") for b in doc.get("blocks") or [])
    return out

n_pages = len(os.listdir(truth_dir))
print(f"  {'build':<5} {'upright pages':>13} {'turned pages':>13} {'turned lines':>13} {'whole':>6} {'under half':>10}")
for side in ("old", "new"):
    row = []
    for kind in ("upright", "turned"):
        got = texts(f"{work}/{side}.{kind}.json")
        scores = [f1(got.get(n[:-4], ""), open(os.path.join(truth_dir, n), encoding="utf-8").read())
                  for n in sorted(os.listdir(truth_dir))]
        row.append(sum(scores) / max(1, len(scores)))
    upright, turned = texts(f"{work}/{side}.lines-upright.json"), texts(f"{work}/{side}.lines-turned.json")
    lines = [f1(turned.get(k, ""), v) for k, v in upright.items() if chars(v)]
    whole = sum(s == 1.0 for s in lines)
    under = sum(s < 0.5 for s in lines)
    print(f"  {side:<5} {row[0]:>13.4f} {row[1]:>13.4f} {sum(lines) / max(1, len(lines)):>13.4f} "
          f"{whole:>6} {under:>10}   ({len(lines)} lines, {n_pages} pages)")
PY
