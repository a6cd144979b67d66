#!/usr/bin/env bash
# A picture far beyond the pixel limit, small on disk: a blank 20000 x 20000 RGB PNG of about
# 1.2 MB. Runs the command line on it under /usr/bin/time and prints the wall time, the peak
# resident memory, the exit code and the JSON answer.
# Usage: huge_png.sh <build dir> [width] [height] [colour type: 2 RGB, 0 grey (1-bit)]
set -euo pipefail
build=$1
width=${2:-20000}
height=${3:-20000}
colour=${4:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work/huge.png" "$width" "$height" "$colour" <<'PY'
import struct, sys, zlib
path, w, h, colour = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
depth = 8 if colour == 2 else 1
row_bytes = w * 3 if colour == 2 else (w + 7) // 8
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
with open(path, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0)))
    z = zlib.compressobj(9)
    row = b"\x00" + b"\xff" * row_bytes
    data = bytearray()
    for _ in range(h):
        data += z.compress(row)
    data += z.flush()
    f.write(chunk(b"IDAT", bytes(data)))
    f.write(chunk(b"IEND", b""))
PY
echo "input: ${width}x${height}, colour type $colour, $(stat -c %s "$work/huge.png") bytes"
set +e
QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$work/time.txt" "$build/Pellmor" --cli "$work/huge.png" \
  >"$work/out.txt" 2>"$work/err.txt"
code=$?
set -e
echo "exit code: $code"
echo "stdout: $(cat "$work/out.txt")"
grep -E 'Elapsed \(wall clock\)|Maximum resident set size' "$work/time.txt"
