#!/usr/bin/env bash
# Real A4 pages at 150 and 300 dpi through `Pellmor --cli`, two builds side by side:
#
#   bench/large_pictures/a4_pages_bench.sh OLD_PELLMOR NEW_PELLMOR [PAGES] [DPI...]
#
# The PAGES (default 14) pages with the most text of the Simplified Chinese Debian Edu manual
# (package debian-edu-doc-zh-cn) are rendered at each DPI (default 150 and 300) with pdftoppm;
# the text pdftotext takes from each page is its truth. Each build reads each folder in one
# run (the two in turns); the bench prints, per page and build, the blocks returned and the
# character F1 of their texts against the truth (characters counted as a bag, blanks left
# out: layout and spacing are not what is measured), marks the pages the new build reads
# worse, and gives each run's wall time and peak memory (/usr/bin/time).
# With ALONE=1 it also reads every page alone and prints the largest peak of a page alone,
# beside the peak of the folder in one run.
# With CORES=list (taskset's form, e.g. 4-7) every program runs pinned to those cores; with
# TESSERACT=1, Tesseract 5 (chi_sim+eng, four threads, OMP_THREAD_LIMIT=4, passive wait: its
# default spinning wait slows it many times over on a shared machine) reads the same folder in
# one process (a list of the pages) on the same cores, and the bench prints each build's speed
# beside it. ROUNDS=n (default 1) repeats the folder runs, in turns, and keeps each program's
# fastest.
# Nothing is written into the source tree; PAGES_DIR=dir keeps the pages there instead.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES] [DPI...]}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR [PAGES] [DPI...]}
pages=${3:-14}
shift $(($# < 3 ? $# : 3))
dpis=("$@")
[ ${#dpis[@]} -gt 0 ] || dpis=(150 300)
. "$(dirname "$0")/../manual_pages.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=${PAGES_DIR:-$work/pages}
mkdir -p "$root"

selected=$(manual_pages_with_most_text "$pages")
mkdir -p "$root/truth"
for p in $selected; do
  name=$(printf 'page-%03d' "$p")
  pdftotext -f "$p" -l "$p" -enc UTF-8 "$manual_pdf" "$root/truth/$name.txt"
  for dpi in "${dpis[@]}"; do
    mkdir -p "$root/$dpi"
    [ -f "$root/$dpi/$name.png" ] || pdftoppm -r "$dpi" -png -f "$p" -l "$p" -singlefile "$manual_pdf" "$root/$dpi/$name"
  done
done

pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
rounds=${ROUNDS:-1}

peak() { # program picture-or-folder -> peak MB, the JSON in $work/out.json
  env QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$work/time" "${pin[@]}" "$1" --cli --coords "$2" \
    >"$work/out.json" 2>/dev/null || true
  awk '{printf "%.0f", $2 / 1024}' "$work/time"
}

tesseract_folder() { # folder -> "seconds peak-MB"
  ls "$1"/*.png >"$work/list.txt"
  env OMP_THREAD_LIMIT=4 OMP_WAIT_POLICY=PASSIVE /usr/bin/time -f '%e %M' -o "$work/time" \
    "${pin[@]}" tesseract "$work/list.txt" - -l chi_sim+eng >/dev/null 2>&1 || true
  awk '{printf "%s %.0f", $1, $2 / 1024}' "$work/time"
}

for dpi in "${dpis[@]}"; do
  echo "== $(echo $selected | wc -w) A4 pages at $dpi dpi from $(basename "$manual_pdf")"
  declare -A best=()
  for ((r = 1; r <= rounds; r++)); do
    for side in old new tesseract; do
      if [ "$side" = tesseract ]; then
        [ "${TESSERACT:-0}" = 1 ] || continue
        read -r secs mb <<<"$(tesseract_folder "$root/$dpi")"
      else
        program=$old
        [ "$side" = new ] && program=$new
        mb=$(peak "$program" "$root/$dpi")
        secs=$(awk '{print $1}' "$work/time")
        [ "$r" = 1 ] && cp "$work/out.json" "$work/$side.$dpi.json"
      fi
      if [ -z "${best[$side]:-}" ] || awk -v a="$secs" -v b="${best[$side]%% *}" 'BEGIN { exit !(a < b) }'; then
        best[$side]="$secs $mb"
      fi
    done
  done
  for side in old new; do
    program=$old
    [ "$side" = new ] && program=$new
    read -r secs mb <<<"${best[$side]}"
    printf '  %-4s folder in one run: %.2f s, peak %s MB' "$side" "$secs" "$mb"
    if [ -n "${best[tesseract]:-}" ]; then
      printf ' (%.2fx Tesseract)' "$(awk -v t="${best[tesseract]%% *}" -v s="$secs" 'BEGIN { print t / s }')"
    fi
    if [ "${ALONE:-0}" = 1 ]; then
      largest=0
      for png in "$root/$dpi"/*.png; do
        m=$(peak "$program" "$png")
        [ "$m" -gt "$largest" ] && largest=$m
      done
      printf '; largest peak of a page alone %s MB' "$largest"
    fi
    echo
  done
  if [ -n "${best[tesseract]:-}" ]; then
    read -r secs mb <<<"${best[tesseract]}"
    printf '  Tesseract (chi_sim+eng, 4 threads) folder in one run: %.2f s, peak %s MB\n' "$secs" "$mb"
  fi
  unset best
  PYTHONPATH="$(dirname "$0")/.." /usr/bin/python3 - "$root/truth" "$work/old.$dpi.json" "$work/new.$dpi.json" <<'PY'
import json, os, sys

from char_f1 import f1

def pages(path):
    out = {}
    for line in open(path, encoding="utf-8"):
        if line.startswith("{"):
            doc = json.loads(line)
            out[os.path.basename(doc.get("file", "")).rsplit(".", 1)[0]] = doc.get("blocks") or []
    return out

truth_dir, old_path, new_path = sys.argv[1:4]
old, new = pages(old_path), pages(new_path)
print(f"  {'page':<10} {'old blocks':>10} {'old F1':>7} {'new blocks':>10} {'new F1':>7}")
sums = [0, 0.0, 0, 0.0]
worse = same = 0
for name in sorted(old):
    truth = open(os.path.join(truth_dir, name + ".txt"), encoding="utf-8").read()
    a, b = old[name], new.get(name, [])
    fa = f1("\n".join(x.get("text", "") for x in a), truth)
    fb = f1("\n".join(x.get("text", "") for x in b), truth)
    identical = a == b
    same += identical
    mark = "identical" if identical else ("WORSE" if fb < fa else "")
    worse += fb < fa
    print(f"  {name:<10} {len(a):>10} {fa:>7.4f} {len(b):>10} {fb:>7.4f}  {mark}")
    sums = [sums[0] + len(a), sums[1] + fa, sums[2] + len(b), sums[3] + fb]
n = max(1, len(old))
print(f"  {'all':<10} {sums[0]:>10} {sums[1] / n:>7.4f} {sums[2]:>10} {sums[3] / n:>7.4f}"
      f"  (mean F1; {same} pages identical, {worse} worse)")
PY
done
