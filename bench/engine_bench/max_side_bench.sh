#!/usr/bin/env bash
# A maxSideLength set through the C interface, two builds of libkarvo_ocr.so side by side:
#
#   bench/engine_bench/max_side_bench.sh OLD_LIB NEW_LIB [PICTURE] [RUNS] [SIDE...]
#
# PICTURE defaults to the committed A4 page at 150 dpi, RUNS to 3, the sides to 0 (the
# default), 320, 640, 1024 and -1 (the picture's own size). For each side it prints the
# blocks each build returns and its best time of RUNS. An old build comes from
# bench/reading_order/build_revision.sh REV (its build/engine/libkarvo_ocr.so). Pin the cores
# for steadier times: taskset -c 0-3 bench/engine_bench/max_side_bench.sh ...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
old=${1:?usage: $0 OLD_LIB NEW_LIB [PICTURE] [RUNS] [SIDE...]}
new=${2:?usage: $0 OLD_LIB NEW_LIB [PICTURE] [RUNS] [SIDE...]}
picture=${3:-$here/a4_page.png}
runs=${4:-3}
shift $(($# < 4 ? $# : 4))
sides=("$@")
[ ${#sides[@]} -gt 0 ] || sides=(0 320 640 1024 -1)
bench=${MAX_SIDE_BENCH:-$(dirname "$(dirname "$here")")/build/bench/engine_bench/max_side_bench}

"$bench" "$old" "$picture" "$runs" "${sides[@]}" 2>/dev/null | grep -E '^-?[0-9]+ ' >"${TMPDIR:-/tmp}/max_side_old.$$"
"$bench" "$new" "$picture" "$runs" "${sides[@]}" 2>/dev/null | grep -E '^-?[0-9]+ ' >"${TMPDIR:-/tmp}/max_side_new.$$"
echo "picture: $(basename "$picture"), best of $runs runs"
printf '%-14s %12s %12s %12s %12s\n' maxSideLength "old blocks" "old s" "new blocks" "new s"
paste -d' ' "${TMPDIR:-/tmp}/max_side_old.$$" "${TMPDIR:-/tmp}/max_side_new.$$" |
  awk '{ printf "%-14s %12s %12s %12s %12s\n", ($1 == 0 ? "0 (default)" : $1), $2, $3, $5, $6 }'
rm -f "${TMPDIR:-/tmp}/max_side_old.$$" "${TMPDIR:-/tmp}/max_side_new.$$"
