#!/usr/bin/env bash
# English text on real pictures, two builds and Tesseract side by side:
#
#   [SET=old|tune|confirm] [KIND=GROUP[,GROUP...]] bench/english/english_bench.sh OLD_PELLMOR NEW_PELLMOR
#
# SET=old (the default) is the first set. It builds its own set of pictures: the 12 densest
# pages of two English manuals shipped by Debian (the Debian Edu manual, package debian-edu-doc-en, A4 in a sans-serif face; the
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
# SET=tune and SET=confirm are two sets of other material, of the same kinds, from different
# source documents: rules of the reader are TUNED on the tune set and CONFIRMED on the confirm
# set, which nobody tunes on (a rule that helps the one and not the other fits its pages, not
# reading). Their groups (kinds):
#   pdf-clean    the densest pages of two documentation PDFs at 150 dpi
#                (tune: R's "Writing R Extensions", r-doc-pdf, and the gnuplot manual,
#                gnuplot-doc; confirm: the Debian Developer's Reference, developers-reference,
#                and the Debian FAQ, debian-faq)
#   pdf-scan     the same "scanned": skew 0.9 degrees, blur 0.7, noise 5, JPEG 65
#   pdf-photo    the same as a phone photo (english_set photo: corners moved up to 8 pixels,
#                light falling off by up to 35 %, JPEG 75)
#   pdf-100dpi   the same at 100 dpi
#   html-dpr1    HTML documentation in headless Chromium, 1280 CSS pixels wide, the windows of
#                900 that hold the most text (tune: the Debian Reference, debian-reference-en;
#                confirm: Git's documentation, git-doc), at device pixel ratio 1
#   html-dpr2    the same windows at device pixel ratio 2
#   prose-code   prose with monospace runs, chemical formulas, product names, addresses and a
#                terminal block (prose_pages.py, each set its own sentences), two faces
#   screen-dense one full screen 1920x1080 of 47 lines of 16 px sans 21 px apart, set from the
#                paragraphs of two of the HTML documents
#   zh-clean     Simplified Chinese documentation at 150 dpi (tune: the Debian Reference,
#                debian-reference-zh-cn; confirm: the Guide for Debian Maintainers, debmake-doc)
#   zh-scan      the same scanned as pdf-scan
# The screen kinds of the tune and confirm sets (made once into a set, beside the kinds above):
#   shot-s1, shot-s125, shot-s15, shot-s2
#                windows of HTML documentation with code blocks and tables (code and tables
#                weigh four in the choice of window), 1280 CSS pixels wide, shot at device
#                scale 1, 1.25, 1.5 and 2 (tune: Python's tutorial and library reference,
#                python3-doc, and SQLite's, sqlite3-doc; confirm: PostgreSQL's,
#                postgresql-doc-15)
#   term-light, term-dark
#                terminal sessions (kind_sources.py: a manual page, `ls -l`, a database shell's
#                tables, a Python session, a compiler's errors) drawn by english_set in
#                monospace faces, dark on light and light on dark
#   code-plain, code-numbered
#                code listings (kind_sources.py: tune Python's standard library, confirm C
#                examples of -dev packages) in an editor's light face, without and with a
#                gutter of line numbers
#   pdf-lig      the pages of a TeX-set PDF with the most words that hold fi, fl or ff, the
#                ligatures' letters, at 150 dpi (tune: "An Introduction to R", r-doc-pdf;
#                confirm: the Developer's Reference)
#   zh-mixed     windows of Chinese HTML documentation with Latin words among the CJK at device
#                scale 1 (tune: the Debian Reference; confirm: the Debian Edu manual,
#                debian-edu-doc-zh-cn, and the Guide for Debian Maintainers)
#   zh-ui        windows of an interface whose labels are installed programs' Chinese messages
#                that hold Latin words (kind_sources.py)
# For shot-, term- and code- score.py gives also the share of the page's lines read exactly
# (blanks normalised), for zh- the blanks the page shows at a CJK/Latin edge that each reader
# kept and dropped, and the ones it added where the page has none. Tesseract reads these
# kinds with --psm 3 and with --psm 6, and its better figure of the two is given per kind.
# The truth of a PDF page is its lines and words as `pdftotext -bbox-layout` boxes them, pieces
# that touch joined (pdf_truth.py); of an HTML page, the text Chromium laid out, line by line from the boxes of
# its characters, with exactly the blanks the page shows (html_pages.mjs). score.py prints per
# group word F1 (character F1 for zh-) and the lines lost per page of each reader, and for
# Chinese the blanks put between two CJK characters that the page does not have; a truth line
# is lost when no line of the reading holds at least two thirds of its characters, in order.
# Tesseract reads the Chinese pages with chi_sim+eng, the screenshots with no dpi given.
# word_errors.py sorts the word errors by cause. Iterating on one kind: KIND=pdf-scan (or a
# list, comma-separated) reads and scores only those groups; with SET_DIR the set and
# Tesseract's readings are made once.
#
# Environment: ENGLISH_SET the english_set program (default: build/bench/english/english_set
# of this tree); SET_DIR keeps the set and Tesseract's readings there between runs (Tesseract's
# readings do not change, and take most of a first run), and the two builds' readings of the
# last run in SET_DIR/readings (for SHOW=1 word_errors.py); TESSERACT=0 leaves Tesseract out;
# VERBOSE=1 lists every page; ERRORS=1 adds word_errors.py's tables (TOP=N errors of each
# cause, 12 by default). Nothing is written into the source tree. The tune and confirm sets
# need Chromium and tests/web's playwright-core (scripts/setup.sh --tests); making one takes
# some minutes, reading it some more: use SET_DIR, and KIND while iterating.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR}
here=$(cd "$(dirname "$0")" && pwd)
set_name=${SET:-old}
case $set_name in
  old | tune | confirm) ;;
  *) echo "SET is old, tune or confirm" >&2; exit 2 ;;
esac
english_set=${ENGLISH_SET:-$here/../../build/bench/english/english_set}
[ -x "$english_set" ] || { echo "missing $english_set: cmake --build build --target english_set" >&2; exit 1; }
. "$here/../manual_pages.sh" # sets manual_pdf (Chinese), pages_with_most_text and manual_pages_with_most_text

need() { # FILE PACKAGE
  [ -f "$1" ] || { echo "missing $1: apt-get install $2" >&2; exit 1; }
}
edu_pdf=/usr/share/doc/debian-edu-doc-en/debian-edu-bookworm-manual.pdf
tasn1_pdf=/usr/share/doc/libtasn1-doc/libtasn1.pdf
case $set_name in
  old)
    need "$edu_pdf" debian-edu-doc-en
    need "$tasn1_pdf" libtasn1-doc
    ;;
  tune)
    # NAME PDF PAGES
    pdfs=("rexts /usr/share/R/doc/manual/R-exts.pdf 4" "gnuplot /usr/share/doc/gnuplot/gnuplot.pdf 4")
    zh_pdf="zhref /usr/share/debian-reference/debian-reference.zh-cn.pdf 4"
    # NAME HTML WINDOWS; the dense screens take their paragraphs from the last two.
    html=("ref02 /usr/share/debian-reference/ch02.en.html 2" "ref09 /usr/share/debian-reference/ch09.en.html 2"
          "ref01 /usr/share/debian-reference/ch01.en.html 1" "ref10 /usr/share/debian-reference/ch10.en.html 1")
    need /usr/share/R/doc/manual/R-exts.pdf r-doc-pdf
    need /usr/share/doc/gnuplot/gnuplot.pdf gnuplot-doc
    need /usr/share/debian-reference/debian-reference.zh-cn.pdf debian-reference-zh-cn
    need /usr/share/debian-reference/ch02.en.html debian-reference-en
    lig_pdf="rintro /usr/share/R/doc/manual/R-intro.pdf 4"
    shots=("pyflow /usr/share/doc/python3-doc/html/tutorial/controlflow.html" "pypath /usr/share/doc/python3-doc/html/library/os.path.html"
           "sqldate /usr/share/doc/sqlite3/lang_datefunc.html" "sqlcli /usr/share/doc/sqlite3/cli.html")
    zh_html=("zhref02 /usr/share/debian-reference/ch02.zh-cn.html 2" "zhref09 /usr/share/debian-reference/ch09.zh-cn.html 1")
    need /usr/share/doc/python3-doc/html/tutorial/controlflow.html python3-doc
    need /usr/share/doc/sqlite3/lang_datefunc.html sqlite3-doc
    ;;
  confirm)
    pdfs=("devref /usr/share/developers-reference/developers-reference.pdf 4" "faq FAQ 4")
    zh_pdf="zhdebmake /usr/share/doc/debmake-doc/debmake-doc.zh-cn.pdf 4"
    html=("gitrebase /usr/share/doc/git-doc/git-rebase.html 2" "gitmanual /usr/share/doc/git-doc/user-manual.html 2"
          "gitcore /usr/share/doc/git-doc/gitcore-tutorial.html 1" "gitworkflows /usr/share/doc/git-doc/gitworkflows.html 1")
    need /usr/share/developers-reference/developers-reference.pdf developers-reference
    need /usr/share/doc/debian/FAQ/debian-faq.en.pdf.gz debian-faq
    need /usr/share/doc/debmake-doc/debmake-doc.zh-cn.pdf debmake-doc
    need /usr/share/doc/git-doc/git-rebase.html git-doc
    lig_pdf="devlig /usr/share/developers-reference/developers-reference.pdf 4"
    pg=/usr/share/doc/postgresql-doc-15/html
    shots=("pgcreate $pg/sql-createtable.html" "pgselect $pg/tutorial-select.html" "pgjoin $pg/tutorial-join.html"
           "pgdate $pg/functions-datetime.html")
    zh_html=("zhedu /usr/share/doc/debian-edu-doc-zh-cn/debian-edu-bookworm-manual.html 2"
             "zhdebmake /usr/share/doc/debmake-doc/html/ch05.zh-cn.html 1")
    need $pg/sql-createtable.html postgresql-doc-15
    need /usr/share/doc/debian-edu-doc-zh-cn/debian-edu-bookworm-manual.html debian-edu-doc-zh-cn
    ;;
esac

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
# pdftotext ends each page with a form feed: one run reads the whole PDF.
pages_with_most_words() { # PDF N
  pdftotext -enc UTF-8 "$1" - |
    awk -v RS='\f' '{
      words = 0; dots = 0
      for (i = 1; i <= NF; i++) { if ($i ~ /[A-Za-z][A-Za-z]/) words++; if ($i == ".") dots++ }
      if (dots <= 10) print words, NR
    }' | sort -k1,1nr -k2,2n | head -n "$2" | awk '{print $2}'
}

# The N pages of PDF with the most CJK characters, leaving out tables of contents (dot leaders).
pages_with_most_cjk() { # PDF N
  pdftotext -enc UTF-8 "$1" - | /usr/bin/python3 -c '
import re, sys
pages = sys.stdin.read().split("\f")
counts = [(len(re.findall("[\u4e00-\u9fff]", t)), n + 1) for n, t in enumerate(pages)
          if len(re.findall(r"(?:\. ){5}", t)) <= 3]
for _, n in sorted(counts, key=lambda c: (-c[0], c[1]))[:int(sys.argv[1])]:
    print(n)
' "$2"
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

make_old_set() {
  for p in $(pages_with_most_words "$edu_pdf" 8); do render "$edu_pdf" "$p" "$(printf 'edu-%03d' "$p")" ""; done
  for p in $(pages_with_most_words "$tasn1_pdf" 4); do render "$tasn1_pdf" "$p" "$(printf 'tasn1-%03d' "$p")" ""; done
  for p in $(manual_pages_with_most_text 6); do render "$manual_pdf" "$p" "$(printf 'zh-%03d' "$p")" "zh-"; done
  "$english_set" screens "$set_dir/screens" 2>/dev/null
  mkdir -p "$set_dir/truth/screens"
  mv "$set_dir/screens"/*.txt "$set_dir/truth/screens/"
}

# A PDF page of the tune or confirm set into GROUP-clean, GROUP-scan and the other ways KINDS
# names; its truth from the boxes pdftotext gives.
render_page() { # PDF PAGE NAME GROUP-PREFIX KINDS...
  local pdf=$1 p=$2 name=$3 prefix=$4 kind skew=0.9
  shift 4
  (( p % 2 )) && skew=-0.9
  mkdir -p "$set_dir/${prefix}clean" "$set_dir/truth/${prefix}clean"
  pdftoppm -r 150 -png -f "$p" -l "$p" -singlefile "$pdf" "$set_dir/${prefix}clean/$name"
  /usr/bin/python3 "$here/pdf_truth.py" "$pdf" "$p" "$set_dir/truth/${prefix}clean/$name.txt"
  for kind in "$@"; do
    mkdir -p "$set_dir/$prefix$kind" "$set_dir/truth/$prefix$kind"
    cp "$set_dir/truth/${prefix}clean/$name.txt" "$set_dir/truth/$prefix$kind/$name.txt"
    case $kind in
      scan) "$english_set" scan "$set_dir/${prefix}clean/$name.png" "$set_dir/$prefix$kind/$name.jpg" 0.7 "$skew" 5 65 "$p" ;;
      photo) "$english_set" photo "$set_dir/${prefix}clean/$name.png" "$set_dir/$prefix$kind/$name.jpg" 8 0.35 75 "$p" ;;
      100dpi) pdftoppm -r 100 -png -f "$p" -l "$p" -singlefile "$pdf" "$set_dir/$prefix$kind/$name" ;;
    esac
  done
}

make_new_set() {
  local spec name pdf count p jobs=$set_dir/src/jobs.json sep="" dpr k=0 g
  mkdir -p "$set_dir/src"
  # Each part is made once: a run stopped half way goes on from the part it was making.
  if [ ! -f "$set_dir/src/.pdf" ]; then
    for spec in "${pdfs[@]}"; do
      read -r name pdf count <<<"$spec"
      if [ "$pdf" = FAQ ]; then # shipped compressed
        pdf=$set_dir/src/debian-faq.en.pdf
        gzip -dc /usr/share/doc/debian/FAQ/debian-faq.en.pdf.gz >"$pdf"
      fi
      for p in $(pages_with_most_words "$pdf" "$count"); do
        render_page "$pdf" "$p" "$(printf '%s-%03d' "$name" "$p")" pdf- scan photo 100dpi
      done
    done
    touch "$set_dir/src/.pdf"
  fi
  if [ ! -f "$set_dir/src/.zh" ]; then
    read -r name pdf count <<<"$zh_pdf"
    for p in $(pages_with_most_cjk "$pdf" "$count"); do
      render_page "$pdf" "$p" "$(printf '%s-%03d' "$name" "$p")" zh- scan
    done
    touch "$set_dir/src/.zh"
  fi
  /usr/bin/python3 "$here/prose_pages.py" "$set_name" "$set_dir/src/prose"
  # Two documents shot in windows at both pixel ratios, two set again as dense screens.
  {
    echo "["
    for spec in "${html[@]}"; do
      read -r name pdf count <<<"$spec"
      k=$((k + 1))
      if [ "$k" -le 2 ]; then
        for dpr in 1 2; do
          printf '%s{"source": "%s", "out": "%s", "name": "%s", "width": 1280, "height": 900, "dpr": %d, "count": %d}\n' \
            "$sep" "$pdf" "$set_dir/html-dpr$dpr" "$name" "$dpr" "$count"
          sep=,
        done
      else
        printf '%s{"source": "%s", "out": "%s", "name": "%s", "width": 1920, "height": 1080, "dpr": 1, "count": 1, "dense": true}\n' \
          "$sep" "$pdf" "$set_dir/screen-dense" "$name"
      fi
    done
    for face in sans serif; do
      printf ',{"source": "%s", "out": "%s", "name": "prose-%s", "width": 980, "height": 2000, "dpr": 1, "count": 1}\n' \
        "$set_dir/src/prose/prose-$face.html" "$set_dir/prose-code" "$face"
    done
    echo "]"
  } >"$jobs"
  node "$here/html_pages.mjs" "$jobs"
  for g in html-dpr1 html-dpr2 screen-dense prose-code; do
    mkdir -p "$set_dir/truth/$g"
    mv "$set_dir/$g"/*.txt "$set_dir/truth/$g/"
  done
  echo "$set_name" >"$set_dir/set"
}

# The N pages of PDF with the most words that hold the letters of a ligature (fi, fl, ff).
pages_with_most_ligatures() { # PDF N
  pdftotext -enc UTF-8 "$1" - |
    awk -v RS='\f' '{ n = 0; for (i = 1; i <= NF; i++) if ($i ~ /[A-Za-z]*(fi|fl|ff)[a-z]/) n++; print n, NR }' |
    sort -k1,1nr -k2,2n | head -n "$2" | awk '{print $2}'
}

# The screen kinds: shots at four scales, terminals, code listings, ligatures, mixed Chinese.
make_kinds() {
  local src=$set_dir/src/kinds jobs=$set_dir/src/kinds/jobs.json sep="" spec name file count p scale dpr theme n
  rm -rf "$src"
  mkdir -p "$src"
  read -r name file count <<<"$lig_pdf"
  for p in $(pages_with_most_ligatures "$file" "$count"); do
    mkdir -p "$set_dir/pdf-lig" "$set_dir/truth/pdf-lig"
    pdftoppm -r 150 -png -f "$p" -l "$p" -singlefile "$file" "$set_dir/pdf-lig/$(printf '%s-%03d' "$name" "$p")"
    /usr/bin/python3 "$here/pdf_truth.py" "$file" "$p" "$set_dir/truth/pdf-lig/$(printf '%s-%03d' "$name" "$p").txt"
  done
  /usr/bin/python3 "$here/kind_sources.py" "$set_name" "$src"
  # term-light, term-dark: NAME face pixels; code-plain, code-numbered the same listings.
  local faces=("DejaVu Sans Mono" "Nimbus Mono PS" "Noto Sans Mono CJK SC" "DejaVu Sans Mono" "Nimbus Mono PS")
  local sizes=(15 16 14 13 17)
  mkdir -p "$set_dir/term-light" "$set_dir/term-dark" "$set_dir/code-plain" "$set_dir/code-numbered"
  n=0
  for file in "$src"/term/*.txt; do
    name=$(basename "$file" .txt)
    "$english_set" draw "$file" "$set_dir/term-light/$name.png" "${faces[n % 5]}" "${sizes[n % 5]}" '#ffffff' '#202020' 0
    "$english_set" draw "$file" "$set_dir/term-dark/$name.png" "${faces[(n + 2) % 5]}" "${sizes[(n + 1) % 5]}" '#1e1e1e' '#d3d7cf' 0
    n=$((n + 1))
  done
  for file in "$src"/code/*.txt; do
    name=$(basename "$file" .txt)
    "$english_set" draw "$file" "$set_dir/code-plain/$name.png" "${faces[n % 5]}" "${sizes[n % 5]}" '#fafaf5' '#282828' 0
    "$english_set" draw "$file" "$set_dir/code-numbered/$name.png" "${faces[(n + 1) % 5]}" "${sizes[(n + 2) % 5]}" '#ffffff' '#1e1e1e' 1
    n=$((n + 1))
  done
  {
    echo "["
    for spec in "${shots[@]}"; do
      read -r name file <<<"$spec"
      for scale in 1 125 15 2; do
        dpr=$scale
        [ "$scale" = 125 ] && dpr=1.25
        [ "$scale" = 15 ] && dpr=1.5
        printf '%s{"source": "%s", "out": "%s", "name": "%s", "width": 1280, "height": 700, "dpr": %s, "count": 1, "code": true}\n' \
          "$sep" "$file" "$set_dir/shot-s$scale" "$name" "$dpr"
        sep=,
      done
    done
    for spec in "${zh_html[@]}"; do
      read -r name file count <<<"$spec"
      printf ',{"source": "%s", "out": "%s", "name": "%s", "width": 1280, "height": 800, "dpr": 1, "count": %d}\n' \
        "$file" "$set_dir/zh-mixed" "$name" "$count"
    done
    for file in "$src"/ui/*.html; do
      printf ',{"source": "%s", "out": "%s", "name": "%s", "width": 820, "height": 900, "dpr": 1, "count": 1}\n' \
        "$file" "$set_dir/zh-ui" "$(basename "$file" .html)"
    done
    echo "]"
  } >"$jobs"
  node "$here/html_pages.mjs" "$jobs"
  for g in shot-s1 shot-s125 shot-s15 shot-s2 term-light term-dark code-plain code-numbered zh-mixed zh-ui; do
    mkdir -p "$set_dir/truth/$g"
    mv "$set_dir/$g"/*.txt "$set_dir/truth/$g/"
  done
  touch "$set_dir/src/.kinds"
}

if [ ! -f "$set_dir/.complete" ]; then
  echo "making the $set_name set in $set_dir" >&2
  if [ "$set_name" = old ]; then make_old_set; else make_new_set; fi
  touch "$set_dir/.complete"
fi
# A set made before the screen kinds were added gets them once.
if [ "$set_name" != old ] && [ ! -f "$set_dir/src/.kinds" ]; then
  echo "making the screen kinds of the $set_name set in $set_dir" >&2
  make_kinds
fi
made=old
[ -f "$set_dir/set" ] && made=$(cat "$set_dir/set")
[ "$made" = "$set_name" ] || { echo "$set_dir holds the $made set, not $set_name" >&2; exit 1; }
mapfile -t group_dirs < <(cd "$set_dir/truth" && ls)
if [ -n "${KIND:-}" ]; then
  mapfile -t group_dirs < <(printf '%s\n' "${group_dirs[@]}" | grep -Fx -f <(tr ',' '\n' <<<"$KIND"))
  [ "${#group_dirs[@]}" -gt 0 ] || { echo "no group $KIND in $set_dir/truth" >&2; exit 1; }
fi

# One --cli run per group and build; each page's text into READINGS/GROUP/NAME.txt. With SET_DIR
# the readings of the last run stay in SET_DIR/readings/old and .../new, for word_errors.py.
readings=$work
[ -n "${SET_DIR:-}" ] && readings=$set_dir/readings
read_with() { # LABEL PROGRAM
  local g
  for g in "${group_dirs[@]}"; do
    rm -rf "${readings:?}/$1/$g"
    mkdir -p "$readings/$1/$g"
    env QT_QPA_PLATFORM=offscreen "$2" --cli "$set_dir/$g" 2>/dev/null |
      /usr/bin/python3 -c '
import json, os, sys
for line in sys.stdin:
    if line.startswith("{"):
        doc = json.loads(line)
        name = os.path.splitext(os.path.basename(doc.get("file", "")))[0]
        with open(os.path.join(sys.argv[1], name + ".txt"), "w", encoding="utf-8") as f:
            f.write(doc.get("text", ""))
' "$readings/$1/$g"
  done
}

readers=()
for side in old new; do
  program=$old
  [ "$side" = new ] && program=$new
  start=$(date +%s)
  read_with "$side" "$program"
  echo "$side: read the set in $(($(date +%s) - start)) s" >&2
  readers+=("$side=$readings/$side")
done

if [ "${TESSERACT:-1}" != 0 ]; then
  command -v tesseract >/dev/null || { echo "missing tesseract: apt-get install tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim" >&2; exit 1; }
  both=0 # whether a group read is a screen kind, read with --psm 3 and --psm 6
  for g in "${group_dirs[@]}"; do
    psms=(3)
    case $g in shot-* | term-* | code-* | pdf-lig | zh-mixed | zh-ui) psms=(3 6); both=1 ;; esac
    for psm in "${psms[@]}"; do
      folder=$set_dir/tesseract/$g
      [ "$psm" = 6 ] && folder=$set_dir/tesseract-psm6/$g
      mkdir -p "$folder"
      for picture in "$set_dir/$g"/*; do
        name=$(basename "${picture%.*}")
        out=$folder/$name.txt
        [ -f "$out" ] && continue
        options=(-l eng --dpi 150)
        case $set_name/$g in
          old/zh-*) options=(-l chi_sim --dpi 150) ;;
          */zh-mixed | */zh-ui) options=(-l chi_sim+eng) ;;
          */zh-*) options=(-l chi_sim+eng --dpi 150) ;;
          */pdf-100dpi) options=(-l eng --dpi 100) ;;
          old/screens | */html-* | */prose-code | */screen-dense | */shot-* | */term-* | */code-*) options=(-l eng) ;;
        esac
        OMP_WAIT_POLICY=PASSIVE OMP_THREAD_LIMIT=4 tesseract "$picture" stdout "${options[@]}" --psm "$psm" >"$out.part" 2>/dev/null
        mv "$out.part" "$out"
      done
    done
  done
  tesseract_dirs=$set_dir/tesseract
  [ "$both" = 1 ] && tesseract_dirs+="|$set_dir/tesseract-psm6"
  readers+=("tesseract=$tesseract_dirs")
fi

only=()
[ -n "${KIND:-}" ] && only=("--groups=$KIND")
/usr/bin/python3 "$here/score.py" "${only[@]}" "$set_dir" "${readers[@]}"
if [ "${ERRORS:-0}" = 1 ]; then
  TOP=${TOP:-12} /usr/bin/python3 "$here/word_errors.py" "${only[@]}" "$set_dir" "${readers[@]}"
fi
