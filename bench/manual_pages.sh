# Sourced by the benches that read real A4 pages (bench/engine_bench/cli_folder_bench.sh,
# bench/large_pictures/a4_pages_bench.sh), so that both take the same pages of the same book:
#
#   . "$(dirname "$0")/../manual_pages.sh"
#
# Sets manual_pdf to the Simplified Chinese Debian Edu manual (A4, Chinese with English terms
# and commands; package debian-edu-doc-zh-cn), leaving the bench when it is not installed, and
# defines manual_pages_with_most_text N: the N pages with the most text, one number a line,
# fullest first (pages_with_most_text PDF N does the same for any PDF). Screenshots and
# chapter title pages say little about reading.
manual_pdf=/usr/share/doc/debian-edu-doc-zh-cn/debian-edu-bookworm-manual.pdf
if [ ! -f "$manual_pdf" ]; then
  echo "missing $manual_pdf: apt-get install debian-edu-doc-zh-cn" >&2
  exit 1
fi

pages_with_most_text() { # PDF N
  local count p
  count=$(pdfinfo "$1" | awk '/^Pages:/ {print $2}')
  for ((p = 1; p <= count; p++)); do
    printf '%d %d\n' "$(pdftotext -f "$p" -l "$p" -enc UTF-8 "$1" - | tr -d ' \n\f' | wc -m)" "$p"
  done | sort -k1,1nr -k2,2n | head -n "$2" | awk '{print $2}'
}

manual_pages_with_most_text() { # N
  pages_with_most_text "$manual_pdf" "$1"
}
