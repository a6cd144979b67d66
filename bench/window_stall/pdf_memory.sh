#!/usr/bin/env bash
# Peak memory of the window's PDF flow with a searchable PDF over scanned-like PDFs of several
# lengths (bench/cli/scanned_pdf.sh), with the real engine: a flow that holds its pages for
# the searchable PDF grows with them, one that writes them as they come stays flat.
#
#   bench/window_stall/pdf_memory.sh BUILD_DIR [pages...]      (default pages: 10 60 200)
# BUILD_DIR holds bench/window_stall/window_stall. Prints one line per length: pages, peak RSS
# in MB (VmHWM), the searchable PDF's size and its page count as pdfinfo reads it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd); shift
lengths=("$@"); [ ${#lengths[@]} -gt 0 ] || lengths=(10 60 200)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
"$here/../cli/scanned_pdf.sh" "$work/page.pdf" 1
for n in "${lengths[@]}"; do
    qpdf --empty --pages $(for _ in $(seq 1 "$n"); do echo "$work/page.pdf"; done) -- "$work/scan$n.pdf"
    rm -f "$work/out$n.pdf"
    peak=$(QT_QPA_PLATFORM=offscreen "$build/bench/window_stall/window_stall" --pdf "$work/scan$n.pdf" \
               --searchable "$work/out$n.pdf" 2>/dev/null | awk '/peak resident memory/ {print $4}')
    size=$(stat -c %s "$work/out$n.pdf" 2>/dev/null || echo 0)
    written=$(pdfinfo "$work/out$n.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
    echo "pages=$n peak_rss_mb=$peak pdf_bytes=$size pdf_pages=${written:-0}"
    rm -f "$work/scan$n.pdf" "$work/out$n.pdf"
done
