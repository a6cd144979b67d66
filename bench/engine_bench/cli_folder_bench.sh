#!/usr/bin/env bash
# A folder of real A4 pages through `Pellmor --cli`, two builds side by side in one run:
#
#   bench/engine_bench/cli_folder_bench.sh OLD_PELLMOR NEW_PELLMOR [PAGES] [ROUNDS]
#
# The pages are rendered at 150 dpi from the Simplified Chinese Debian Edu manual (A4,
# Chinese with English terms and commands; package debian-edu-doc-zh-cn), taking the PAGES
# (default 20) pages with the most text. The two programs run in turns, ROUNDS (default 2)
# times each, so that a change of machine load slows both alike. Prints wall time, pages
# per second and peak memory per program, and whether both printed the same texts.
# With ENGINE_BENCH=path/to/engine_bench set, the engine alone is measured on the same pages
# as well (sequential and concurrent reading side by side, pages per second).
# Nothing is written into the source tree.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES] [ROUNDS]}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES] [ROUNDS]}
pages=${3:-20}
rounds=${4:-2}
. "$(dirname "$0")/../manual_pages.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pages"

manual_pages_with_most_text "$pages" | while read -r p; do
  pdftoppm -r 150 -png -f "$p" -l "$p" -singlefile "$manual_pdf" "$work/pages/$(printf 'page-%03d' "$p")"
done
n=$(find "$work/pages" -name '*.png' | wc -l)
echo "$n A4 pages at 150 dpi from $(basename "$manual_pdf") in $work/pages"

run() { # label program round
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/$1.$3.mem" "$2" --cli --coords "$work/pages" >"$work/$1.$3.json" 2>"$work/$1.$3.log"
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f\n", $2 - $1}' >"$work/$1.$3.time"
}

for ((r = 1; r <= rounds; r++)); do
  run old "$old" "$r"
  run new "$new" "$r"
done

report() { # label
  local times mems
  times=$(cat "$work/$1".*.time | tr '\n' ' ')
  mems=$(cat "$work/$1".*.mem | sort -n | tail -n 1)
  awk -v label="$1" -v n="$n" -v mem="$mems" -v t="$times" 'BEGIN {
    k = split(t, a, " "); best = a[1]; sum = 0
    for (i = 1; i <= k; i++) { sum += a[i]; if (a[i] < best) best = a[i] }
    printf "  %-4s runs %s s; best %.2f s = %.2f pages/s, mean %.2f pages/s; peak memory %.0f MB\n",
           label, t, best, n / best, n * k / sum, mem / 1024 }'
}
echo "Pellmor --cli on the folder, $rounds run(s) each, in turns:"
report old
report new
awk -v t_old="$(cat "$work"/old.*.time | sort -n | head -n 1)" -v t_new="$(cat "$work"/new.*.time | sort -n | head -n 1)" \
  'BEGIN { printf "  speed-up (best against best): %.2fx\n", t_old / t_new }'

# Texts and their order are compared on their own: builds may differ in how far they grow the
# reported boxes, which the bench counts but does not call a different reading.
/usr/bin/python3 - "$work/old.1.json" "$work/new.1.json" <<'PY'
import json, sys

def blocks(path):
    out = []
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line.startswith("{"):
            doc = json.loads(line)
            out.append((doc.get("file", ""), doc.get("blocks") or []))
    return out

old, new = blocks(sys.argv[1]), blocks(sys.argv[2])
texts = boxes = scores = total = 0
for (file, a), (_, b) in zip(old, new):
    total += len(a)
    if [x.get("text") for x in a] != [x.get("text") for x in b]:
        texts += 1
        print("  texts differ on", file)
    boxes += sum(x.get("box") != y.get("box") for x, y in zip(a, b))
    scores += sum(x.get("angleScore") != y.get("angleScore") for x, y in zip(a, b))
if len(old) != len(new):
    print("  the outputs answer different numbers of files:", len(old), len(new))
elif texts == 0:
    print(f"  texts: the same blocks and texts in the same order on all {len(old)} pages ({total} blocks)")
print(f"  boxes that differ: {boxes} of {total}; orientation scores (4 decimals) that differ: {scores}")
PY

if [ -n "${ENGINE_BENCH:-}" ]; then
  echo "The engine alone on the same pages:"
  "$ENGINE_BENCH" -n 1 "$work"/pages/*.png 2>/dev/null | sed 's/^/  /'
fi
