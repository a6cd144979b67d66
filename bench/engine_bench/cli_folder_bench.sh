#!/usr/bin/env bash
# A folder of real A4 pages through `Pellmor --cli`, two builds side by side in one run:
#
#   bench/engine_bench/cli_folder_bench.sh OLD_PELLMOR NEW_PELLMOR [PAGES] [ROUNDS]
#
# The pages are rendered at 150 dpi from the Simplified Chinese Debian Edu manual (A4,
# Chinese with English terms and commands; package debian-edu-doc-zh-cn), taking the PAGES
# (default 20) pages with the most text. The two programs run in turns, ROUNDS (default 2)
# times each, so that a change of machine load slows both alike. Prints per program each run's
# wall and CPU time (user + system) and peak memory, their medians and the best run's pages
# per second, and whether both printed the same texts.
# With CORES=list (taskset's form, e.g. 4-7) every program runs pinned to those cores. With
# TESSERACT=1, Tesseract 5 (chi_sim+eng) with one thread (OMP_THREAD_LIMIT=1, its fastest
# setting for a folder's CPU time) reads the same pages in one process in each round too, and
# the medians of each build are given beside its own.
# With ENGINE_BENCH=path/to/engine_bench set, the engine alone is measured on the same pages
# as well (sequential and concurrent reading side by side, pages per second).
# Nothing is written into the source tree; PAGES_DIR=dir takes the pages from there instead.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES] [ROUNDS]}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES] [ROUNDS]}
pages=${3:-20}
rounds=${4:-2}
. "$(dirname "$0")/../manual_pages.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pages_dir=${PAGES_DIR:-$work/pages}
mkdir -p "$pages_dir"

if [ -z "$(find "$pages_dir" -maxdepth 1 -name '*.png' | head -n 1)" ]; then
  manual_pages_with_most_text "$pages" | while read -r p; do
    pdftoppm -r 150 -png -f "$p" -l "$p" -singlefile "$manual_pdf" "$pages_dir/$(printf 'page-%03d' "$p")"
  done
fi
n=$(find "$pages_dir" -maxdepth 1 -name '*.png' | wc -l)
echo "$n A4 pages at 150 dpi from $(basename "$manual_pdf") in $pages_dir"
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")

run() { # label round program [arguments...]: "wall cpu peak-kB" in $work/label.round.time
  local label=$1 round=$2
  shift 2
  /usr/bin/time -f '%e %U %S %M' -o "$work/$label.$round.raw" "${pin[@]}" "$@" >"$work/$label.$round.json" \
    2>"$work/$label.$round.log" || true
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$work/$label.$round.raw" >"$work/$label.$round.time"
}

labels=(old new)
[ "${TESSERACT:-0}" = 1 ] && labels+=(tesseract)
ls "$pages_dir"/*.png >"$work/list.txt"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  run old "$r" "$old" --cli --coords "$pages_dir"
  run new "$r" "$new" --cli --coords "$pages_dir"
  if [ "${TESSERACT:-0}" = 1 ]; then
    OMP_THREAD_LIMIT=1 run tesseract "$r" tesseract "$work/list.txt" - -l chi_sim+eng
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
report() { # label
  local walls cpus wall cpu mem
  walls=$(cat "$work/$1".*.time | awk '{print $1}' | tr '\n' ' ' | sed 's/ $//')
  cpus=$(cat "$work/$1".*.time | awk '{print $2}' | tr '\n' ' ' | sed 's/ $//')
  wall=$(cat "$work/$1".*.time | awk '{print $1}' | median)
  cpu=$(cat "$work/$1".*.time | awk '{print $2}' | median)
  mem=$(cat "$work/$1".*.time | awk '{print $3}' | sort -n | tail -n 1)
  echo "$wall $cpu" >"$work/$1.median"
  awk -v label="$1" -v n="$n" -v walls="$walls" -v cpus="$cpus" -v wall="$wall" -v cpu="$cpu" -v mem="$mem" 'BEGIN {
    printf "  %-9s wall %s s, CPU %s s; median wall %.2f s (%.2f pages/s), CPU %.2f s; peak memory %.0f MB\n",
           label, walls, cpus, wall, n / wall, cpu, mem / 1024 }'
}
echo "Pellmor --cli on the folder, $rounds run(s) each, in turns:"
for label in "${labels[@]}"; do report "$label"; done
read -r ow oc <"$work/old.median"
read -r nw nc <"$work/new.median"
awk -v ow="$ow" -v nw="$nw" -v oc="$oc" -v nc="$nc" \
  'BEGIN { printf "  new against old (medians): wall %.2fx faster, CPU %.3f of old\n", ow / nw, nc / oc }'
if [ "${TESSERACT:-0}" = 1 ]; then
  read -r tw tc <"$work/tesseract.median"
  for label in old new; do
    read -r w c <"$work/$label.median"
    awk -v l="$label" -v tw="$tw" -v tc="$tc" -v w="$w" -v c="$c" \
      'BEGIN { printf "  %s against Tesseract (one thread): %.2fx faster, CPU %.2f of its\n", l, tw / w, c / tc }'
  done
fi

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
  "$ENGINE_BENCH" -n 1 "$pages_dir"/*.png 2>/dev/null | sed 's/^/  /'
fi
