#!/usr/bin/env bash
# English text on real pictures, two builds and Tesseract side by side:
#
#   bench/english/english_bench.sh OLD_PELLMOR NEW_PELLMOR
#
# Builds its own set of pictures: the 12 densest pages of two English manuals shipped by
# Debian (the Debian Edu manual, package debian-edu-doc-en, A4 in a sans-serif face; the
# libtasn1 manual, package libtasn1-doc, letter in Computer Modern), rendered at 150 dpi with
# pdftoppm, each clean and "scanned" (english_set scan: skew, Gaussian blur, noise, JPEG) at
# the strengths of the table below; 6 dense pages of the Simplified Chinese Debian Edu manual
# (bench/manual_pages.sh) the same ways; and screenshots of a terminal and of code in
# monospace faces (english_set screens). The text pdftotext takes from each page, or the text
# drawn, is its truth. Each build reads each group's folder in one `--cli` run; Tesseract 5
# (eng, or chi_sim for the Chinese pages, 4 threads, told the 150 dpi of the pages) reads each
# picture; its threads wait passively, as spinning ones took 20 minutes of processor time for
# one page on a busy machine. score.py prints word F1 and character F1 per group and reader.
#
# Environment: ENGLISH_SET the english_set program (default: build/bench/english/english_set
# of this tree); SET_DIR keeps the set and Tesseract's readings there between runs (Tesseract's
# readings do not change, and take most of a first run); TESSERACT=0 leaves Tesseract out;
# VERBOSE=1 lists every page. Nothing is written into the source tree.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR}
here=$(cd "$(dirname "$0")" && pwd)
english_set=${ENGLISH_SET:-$here/../../build/bench/english/english_set}
[ -x "$english_set" ] || { echo "missing $english_set: cmake --build build --target english_set" >&2; exit 1; }
. "$here/../manual_pages.sh" # sets manual_pdf (Chinese) and manual_pages_with_most_text

edu_pdf=/usr/share/doc/debian-edu-doc-en/debian-edu-bookworm-manual.pdf
tasn1_pdf=/usr/share/doc/libtasn1-doc/libtasn1.pdf
for pdf in "$edu_pdf" "$tasn1_pdf"; do
  [ -f "$pdf" ] || { echo "missing $pdf: apt-get install debian-edu-doc-en libtasn1-doc" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
set_dir=${SET_DIR:-$work/set}
mkdir -p "$set_dir"

# name blur skew noise jpeg-quality (0: PNG). The skew turns every other page the other way.
groups=(
  "blur 0.6 0 0 0"
  "jpeg 0 0 0 70"
  "skew 0 0.7 0 0"
  "scan-light 0.4 0.3 3 80"
  "scan-medium 0.6 0.7 5 70"
  "scan-heavy 0.8 1.5 8 60"
)
zh_groups=("blur" "scan-light" "scan-medium" "scan-heavy")

# The N pages of PDF with the most words (of two letters or more), leaving out tables of
# contents, whose dot leaders are no prose; one number a line, fullest first.
pages_with_most_words() { # PDF N
  local count p text
  count=$(pdfinfo "$1" | awk '/^Pages:/ {print $2}')
  for ((p = 1; p <= count; p++)); do
    text=$(pdftotext -f "$p" -l "$p" -enc UTF-8 "$1" - | tr -s ' \n' '\n\n')
    if [ "$(grep -c '^\.$' <<<"$text" || true)" -le 10 ]; then
      printf '%d %d\n' "$(grep -c '[A-Za-z][A-Za-z]' <<<"$text" || true)" "$p"
    fi
  done | sort -k1,1nr -k2,2n | head -n "$2" | awk '{print $2}'
}

render() { # PDF PAGE NAME GROUP-PREFIX
  local pdf=$1 p=$2 name=$3 prefix=$4 spec g blur skew noise quality ext
  mkdir -p "$set_dir/${prefix}clean" "$set_dir/truth/${prefix}clean"
  pdftoppm -r 150 -png -f "$p" -l "$p" -singlefile "$pdf" "$set_dir/${prefix}clean/$name"
  pdftotext -f "$p" -l "$p" -enc UTF-8 "$pdf" "$set_dir/truth/${prefix}clean/$name.txt"
  for spec in "${groups[@]}"; do
    read -r g blur skew noise quality <<<"$spec"
    if [ -n "$prefix" ] && [[ ! " ${zh_groups[*]} " == *" $g "* ]]; then continue; fi
    ext=png
    [ "$quality" -gt 0 ] && ext=jpg
    (( p % 2 )) && skew=-$skew
    mkdir -p "$set_dir/$prefix$g" "$set_dir/truth/$prefix$g"
    "$english_set" scan "$set_dir/${prefix}clean/$name.png" "$set_dir/$prefix$g/$name.$ext" \
      "$blur" "$skew" "$noise" "$quality" "$p"
    cp "$set_dir/truth/${prefix}clean/$name.txt" "$set_dir/truth/$prefix$g/$name.txt"
  done
}

if [ ! -f "$set_dir/.complete" ]; then
  echo "making the set in $set_dir" >&2
  for p in $(pages_with_most_words "$edu_pdf" 8); do render "$edu_pdf" "$p" "$(printf 'edu-%03d' "$p")" ""; done
  for p in $(pages_with_most_words "$tasn1_pdf" 4); do render "$tasn1_pdf" "$p" "$(printf 'tasn1-%03d' "$p")" ""; done
  for p in $(manual_pages_with_most_text 6); do render "$manual_pdf" "$p" "$(printf 'zh-%03d' "$p")" "zh-"; done
  "$english_set" screens "$set_dir/screens" 2>/dev/null
  mkdir -p "$set_dir/truth/screens"
  mv "$set_dir/screens"/*.txt "$set_dir/truth/screens/"
  touch "$set_dir/.complete"
fi
mapfile -t group_dirs < <(cd "$set_dir/truth" && ls)

# One --cli run per group and build; each page's text into READINGS/GROUP/NAME.txt.
read_with() { # LABEL PROGRAM
  local g
  for g in "${group_dirs[@]}"; do
    mkdir -p "$work/$1/$g"
    env QT_QPA_PLATFORM=offscreen "$2" --cli "$set_dir/$g" 2>/dev/null |
      /usr/bin/python3 -c '
import json, os, sys
for line in sys.stdin:
    if line.startswith("{"):
        doc = json.loads(line)
        name = os.path.splitext(os.path.basename(doc.get("file", "")))[0]
        with open(os.path.join(sys.argv[1], name + ".txt"), "w", encoding="utf-8") as f:
            f.write(doc.get("text", ""))
' "$work/$1/$g"
  done
}

readers=()
for side in old new; do
  program=$old
  [ "$side" = new ] && program=$new
  start=$(date +%s)
  read_with "$side" "$program"
  echo "$side: read the set in $(($(date +%s) - start)) s" >&2
  readers+=("$side=$work/$side")
done

if [ "${TESSERACT:-1}" != 0 ]; then
  command -v tesseract >/dev/null || { echo "missing tesseract: apt-get install tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim" >&2; exit 1; }
  for g in "${group_dirs[@]}"; do
    mkdir -p "$set_dir/tesseract/$g"
    for picture in "$set_dir/$g"/*; do
      name=$(basename "${picture%.*}")
      out=$set_dir/tesseract/$g/$name.txt
      [ -f "$out" ] && continue
      options=(-l eng --dpi 150)
      [[ $g == zh-* ]] && options=(-l chi_sim --dpi 150)
      [ "$g" = screens ] && options=(-l eng)
      OMP_WAIT_POLICY=PASSIVE OMP_THREAD_LIMIT=4 tesseract "$picture" stdout "${options[@]}" >"$out.part" 2>/dev/null
      mv "$out.part" "$out"
    done
  done
  readers+=("tesseract=$set_dir/tesseract")
fi

/usr/bin/python3 "$here/score.py" "$set_dir" "${readers[@]}"
