#!/usr/bin/env bash
# Pictures that must neither crash the engine nor take it unbounded time or memory, through
# `Pellmor --cli`, two builds side by side:
#
#   bench/large_pictures/bad_input.sh OLD_PELLMOR NEW_PELLMOR
#
# 1 x 100000, 100000 x 1, pure noise (3840 x 2160 and 8000 x 8000) and a blank picture of
# 79 million pixels (make_pictures.py --bad). Prints per picture and program the exit code,
# the blocks found, the wall time and the peak resident memory (/usr/bin/time). Nothing is
# written into the source tree.
set -euo pipefail

old=${1:?usage: $0 OLD_PELLMOR NEW_PELLMOR}
new=${2:?usage: $0 OLD_PELLMOR NEW_PELLMOR}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_pictures.py" --bad "$work/pictures"

printf '%-20s %-5s %5s %7s %8s %8s\n' picture build exit blocks seconds peak_MB
for png in "$work"/pictures/*.png; do
  name=$(basename "$png" .png)
  for side in old new; do
    program=$old
    [ "$side" = new ] && program=$new
    set +e
    QT_QPA_PLATFORM=offscreen /usr/bin/time -f '%e %M' -o "$work/time" "$program" --cli --coords "$png" \
      >"$work/out" 2>"$work/err"
    code=$?
    set -e
    blocks=$(/usr/bin/python3 -c 'import json, sys
docs = [json.loads(l) for l in open(sys.argv[1]) if l.startswith("{")]
print(docs[0].get("blockCount", "-") if docs else "-")' "$work/out")
    read -r secs kb <"$work/time"
    printf '%-20s %-5s %5s %7s %8s %8.0f\n' "$name" "$side" "$code" "$blocks" "$secs" "$((kb / 1024))"
  done
done
