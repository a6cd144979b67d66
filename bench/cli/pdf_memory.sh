#!/usr/bin/env bash
# Peak memory of `Pellmor --cli --pdf` over scanned-like PDFs of several lengths: each page a
# full A4 picture (grey noise under lines of text, as a scanner gives), so that the searchable
# PDF carries a large image per page. A run whose memory grows with its pages shows it here.
#
#   bench/cli/pdf_memory.sh BUILD_DIR [pages...]      (default pages: 10 60 200)
# Prints one line per length: pages, peak RSS in MB (GNU time), exit code, output size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd); shift
lengths=("$@"); [ ${#lengths[@]} -gt 0 ] || lengths=(10 60 200)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"
"$here/scanned_pdf.sh" page.pdf 1
for n in "${lengths[@]}"; do
    qpdf --empty --pages $(for _ in $(seq 1 "$n"); do echo page.pdf; done) -- "scan$n.pdf"
    rm -f "scan${n}_ocr.pdf"
    set +e
    /usr/bin/time -f '%M' -o rss.txt "$build/Pellmor" --cli --pdf "scan$n.pdf" >/dev/null 2>err.txt
    code=$?
    set -e
    size=$(stat -c %s "scan${n}_ocr.pdf" 2>/dev/null || echo 0)
    echo "pages=$n peak_rss_mb=$(( $(tail -1 rss.txt) / 1024 )) exit=$code pdf_bytes=$size"
    rm -f "scan$n.pdf" "scan${n}_ocr.pdf"
done
