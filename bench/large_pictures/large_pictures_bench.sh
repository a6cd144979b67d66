#!/usr/bin/env bash
# Large pictures through `Pellmor --cli`, two builds side by side in one run, and Tesseract 5
# beside them when it is installed:
#
#   bench/large_pictures/large_pictures_bench.sh OLD_PELLMOR NEW_PELLMOR [NAME...]
#
# The pictures (full-screen captures of big screens, long screenshots, a tall page, a wide
# strip; English and Chinese; dark on light and light on dark) are drawn by make_pictures.py
# into a temporary folder, with the committed A4 page (150 dpi) beside them. For each picture
# and program it prints the lines present, the lines returned, the lines read exactly right
# (score_lines.py), the wall time and the peak resident memory (/usr/bin/time). Tesseract runs
# with 4 threads (OMP_THREAD_LIMIT=4), English or Simplified Chinese as the picture's text, and
# page segmentation mode 4 (one column of lines): by default it takes "Row001:" at the start of
# every line for a column of its own.
# Nothing is written into the source tree; PICTURES=dir keeps the pictures there instead.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR [NAME...]}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR [NAME...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pictures=${PICTURES:-$work/pictures}
mkdir -p "$pictures"

if [ ! -x /usr/bin/convert ]; then
  echo "missing /usr/bin/convert: apt-get install imagemagick" >&2
  exit 1
fi
/usr/bin/python3 "$here/make_pictures.py" "$pictures" "$@"
if [ $# -eq 0 ]; then
  cp "$here/../engine_bench/a4_page.png" "$pictures/a4_page_150dpi.png"
  cp "$here/../engine_bench/a4_page.txt" "$pictures/a4_page_150dpi.txt"
fi

tesseract=$(command -v tesseract || true)
if [ -z "$tesseract" ]; then
  echo "Tesseract is not installed (apt-get install tesseract-ocr tesseract-ocr-chi-sim): its column is left out"
fi

measure() { # label picture command... ; prints "seconds peak_MB" and leaves the output in $work/label.out
  local label=$1 picture=$2
  shift 2
  /usr/bin/time -f '%e %M' -o "$work/$label.time" "$@" >"$work/$label.out" 2>"$work/$label.err" || true
  awk '{printf "%.2f %.0f\n", $1, $2 / 1024}' "$work/$label.time"
}

printf '%-32s %-10s %7s %9s %7s %8s %8s\n' picture program present returned exact seconds peak_MB
for png in "$pictures"/*.png; do
  name=$(basename "$png" .png)
  truth="$pictures/$name.txt"
  [ -f "$truth" ] || continue
  for side in old new; do
    program=$old
    [ "$side" = new ] && program=$new
    read -r secs mb < <(measure "$side" "$png" env QT_QPA_PLATFORM=offscreen "$program" --cli --coords "$png")
    read -r present returned exact < <(/usr/bin/python3 "$here/score_lines.py" "$truth" "$work/$side.out")
    printf '%-32s %-10s %7s %9s %7s %8s %8s\n' "$name" "$side" "$present" "$returned" "$exact" "$secs" "$mb"
  done
  if [ -n "$tesseract" ]; then
    lang=eng
    case $name in *_zh*) lang=chi_sim ;; a4_*) lang=chi_sim+eng ;; esac
    # Tesseract refuses pictures wider than 32767 pixels; a wider strip is left to the others.
    read -r secs mb < <(measure tesseract "$png" env OMP_THREAD_LIMIT=4 "$tesseract" "$png" stdout -l "$lang" --psm 4)
    read -r present returned exact < <(/usr/bin/python3 "$here/score_lines.py" "$truth" "$work/tesseract.out" --tesseract)
    printf '%-32s %-10s %7s %9s %7s %8s %8s\n' "$name" "tesseract" "$present" "$returned" "$exact" "$secs" "$mb"
  fi
done
