#!/usr/bin/env bash
# A scanned-like PDF: each page a full A4 picture (grey noise under lines of text, as a
# scanner gives), so that a searchable PDF made of it carries a large image per page.
#
#   bench/cli/scanned_pdf.sh OUT.pdf PAGES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1"); pages=$2
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
cd "$work"
args=()
for i in $(seq 1 40); do args+=(-annotate "+80+$((40 * i + 40))" "Invoice line $i amount $((i * 37)).50 paid"); done
convert -size 1240x1754 xc:white -attenuate 0.3 +noise Gaussian -colorspace Gray \
    -pointsize 28 -fill black "${args[@]}" -quality 85 page.jpg
# One A4 page (595 x 842 points) that shows the JPEG, written by hand: ImageMagick's policy
# often forbids writing PDF.
/usr/bin/python3 - "$here/../http" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from hostile_http import pdf_of_objects
jpg = open("page.jpg", "rb").read()
open("page.pdf", "wb").write(pdf_of_objects([
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
    b"<< /Type /XObject /Subtype /Image /Width 1240 /Height 1754 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpg) + jpg + b"\nendstream",
    b"<< /Length 31 >>\nstream\nq 595 0 0 842 0 0 cm /Im0 Do Q\nendstream"]))
PY
qpdf --empty --pages $(for _ in $(seq 1 "$pages"); do echo page.pdf; done) -- "$out"
