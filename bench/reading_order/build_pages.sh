#!/usr/bin/env bash
# Builds the real-page set of the reading-order benchmark: each page of pages.tsv rendered
# at 150 dpi (ID.png) and its ground truth (ID.txt) from the PDF's own text layer, read
# region by region with `pdftotext -layout` so that a two-column page reads column by column.
#
# The PDFs come from Debian packages, fetched with `apt-get download` and unpacked with
# dpkg-deb (nothing is installed). Needs poppler-utils (pdftoppm, pdftotext).
# Usage: build_pages.sh [output folder]   (default: ~/.cache/karvo/reading-order)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-${XDG_CACHE_HOME:-$HOME/.cache}/karvo/reading-order}"
mkdir -p "$out/debs" "$out/root"
out="$(cd "$out" && pwd)"

if ! command -v pdftoppm >/dev/null || ! command -v pdftotext >/dev/null; then
    echo "build_pages: installing poppler-utils" >&2
    apt-get install -y --no-install-recommends poppler-utils >&2
fi

packages=$(grep -v '^#' "$here/pages.tsv" | cut -f2 | sort -u)
for pkg in $packages; do
    if ! ls "$out/debs/${pkg}"_*.deb >/dev/null 2>&1; then
        echo "build_pages: fetching $pkg" >&2
        # apt's download user must be able to write the folder, or apt warns.
        chmod a+rwx "$out/debs"
        (cd "$out/debs" && apt-get download "$pkg" >&2)
    fi
    if [ ! -e "$out/root/.$pkg" ]; then
        dpkg-deb -x "$(ls "$out"/debs/"${pkg}"_*.deb | head -n 1)" "$out/root"
        touch "$out/root/.$pkg"
    fi
done

grep -v '^#' "$here/pages.tsv" | while IFS=$'\t' read -r id pkg pdf page kind regions; do
    [ -n "$id" ] || continue
    src="$out/root/$pdf"
    pdftoppm -r 150 -f "$page" -l "$page" -png -singlefile "$src" "$out/$id"
    : > "$out/$id.txt"
    if [ "$regions" = "-" ]; then
        pdftotext -layout -f "$page" -l "$page" "$src" - >> "$out/$id.txt"
    else
        IFS=';' read -ra boxes <<< "$regions"
        for box in "${boxes[@]}"; do
            IFS=',' read -r x0 y0 x1 y1 <<< "$box"
            pdftotext -layout -f "$page" -l "$page" -x "$x0" -y "$y0" -W "$((x1 - x0))" -H "$((y1 - y0))" \
                "$src" - >> "$out/$id.txt"
        done
    fi
    printf '%s\t%s\n' "$id" "$kind" >> "$out/index.tsv.new"
done
mv "$out/index.tsv.new" "$out/index.tsv"
echo "build_pages: $(wc -l < "$out/index.tsv") pages in $out" >&2
echo "$out"
