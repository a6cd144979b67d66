#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it with the tree's
# .clang-format, and names the files. `scripts/format_check.sh --fix` formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
formatter=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$formatter" ]]; then
  echo "format check: clang-format-14 is not installed (bash scripts/setup.sh --tests)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" -i --style=file
  exit 0
fi
unformatted=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$formatter" --dry-run --style=file 2>&1 \
  | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [[ -n "$unformatted" ]]; then
  echo "format check: these files are not formatted as .clang-format says (scripts/format_check.sh --fix):" >&2
  echo "$unformatted" >&2
  exit 1
fi
echo "format check: ${#files[@]} files formatted"
