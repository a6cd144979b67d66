#!/usr/bin/env bash
# One A4 page's peak memory and time, and the engine's start, for several builds side by side:
#
#   bench/engine_bench/page_memory_bench.sh BUILD [BUILD...]
#
# Each BUILD is a build tree with Pellmor and engine/libkarvo_ocr.so (an old revision is built
# with bench/reading_order/build_revision.sh); the helpers engine_start and page_memory are
# taken from the last BUILD that has them (targets of this folder, KARVO_BUILD_BENCH=ON).
# The page is the committed A4 page at 150 dpi (PAGE=picture to change). In each of ROUNDS
# rounds (default 5) every build runs, in turns and pinned to CORES (default 4-7):
#
#   engine start  OcrInitEmbedded(4) in a fresh process (engine_start), wall ms
#   --cli         Pellmor --cli --coords PAGE: wall seconds and peak resident MB (/usr/bin/time)
#   engine alone  the library reading the page twice in one process (page_memory): the peak
#                 after the first and the second reading, and the resident memory after the
#                 first split into anonymous memory and pages mapped from files
#
# and the medians over the rounds are printed, one line per build.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD [BUILD...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
page=${PAGE:-$here/a4_page.png}
rounds=${ROUNDS:-5}
cores=${CORES:-4-7}
helpers=""
for build in "$@"; do
  [ -x "$build/bench/engine_bench/engine_start" ] && [ -x "$build/bench/engine_bench/page_memory" ] &&
    helpers="$build/bench/engine_bench"
done
[ -n "$helpers" ] || { echo "no BUILD has bench/engine_bench/engine_start and page_memory" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for ((r = 1; r <= rounds; r++)); do
  i=0
  for build in "$@"; do
    i=$((i + 1))
    lib="$build/engine/libkarvo_ocr.so"
    taskset -c "$cores" "$helpers/engine_start" "$lib" | awk '{print $1}' >>"$work/$i.start"
    env QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cores" \
      "$build/Pellmor" --cli --coords "$page" >/dev/null 2>&1 || true
    awk '{printf "%s %.0f\n", $1, $2 / 1024}' "$work/time" >>"$work/$i.cli"
    taskset -c "$cores" "$helpers/page_memory" "$lib" "$page" "$page" >"$work/steps"
    awk '/^picture 1/ {p1 = $4; anon = $8; files = $10} /^picture 2/ {p2 = $4}
         END {print p1, p2, anon, files}' "$work/steps" >>"$work/$i.alone"
  done
  echo "round $r of $rounds done" >&2
done

median() { # file column
  awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
echo "$(basename "$page"), medians of $rounds rounds on cores $cores"
printf '| build | engine start, ms | --cli, s | --cli peak, MB | engine alone: peak 1st / 2nd page, MB | resident after 1st: anonymous / files, MB |\n'
printf '|---|---|---|---|---|---|\n'
i=0
for build in "$@"; do
  i=$((i + 1))
  printf '| %s | %.0f | %.2f | %.0f | %.0f / %.0f | %.0f / %.0f |\n' "$build" \
    "$(median "$work/$i.start" 1)" "$(median "$work/$i.cli" 1)" "$(median "$work/$i.cli" 2)" \
    "$(median "$work/$i.alone" 1)" "$(median "$work/$i.alone" 2)" "$(median "$work/$i.alone" 3)" \
    "$(median "$work/$i.alone" 4)"
done
