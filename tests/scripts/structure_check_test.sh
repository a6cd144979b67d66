#!/usr/bin/env bash
# Runs a copy of scripts/structure_check.py on small trees: a circle closed through includes
# written beside the file and through "../" is found and named, a tree without one passes.
# Then runs it on the project itself, every folder.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

make_tree() {
  rm -rf "$work/repo"
  mkdir -p "$work/repo/scripts" "$work/repo/alpha" "$work/repo/beta" "$work/repo/.hidden" "$work/repo/build/gen"
  cp "$source_dir/scripts/structure_check.py" "$work/repo/scripts/"
  # alpha/Reader -> alpha/Format (beside) -> beta/Store (root path) -> alpha/Reader ("../")
  printf '#pragma once\n#include "Format.h"\n' > "$work/repo/alpha/Reader.h"
  printf '#include "alpha/Reader.h"\n' > "$work/repo/alpha/Reader.cpp"
  printf '#pragma once\nstruct Format {};\n' > "$work/repo/alpha/Format.h"
  printf '#include "alpha/Format.h"\n#include "beta/Store.h"\n' > "$work/repo/alpha/Format.cpp"
  printf '#pragma once\nstruct Store {};\n' > "$work/repo/beta/Store.h"
  printf '#include "Store.h"\n#include "../alpha/Reader.h"\n' > "$work/repo/beta/Store.c"
  # Generated and fetched sources are not the project's: a circle there is not reported.
  printf '#pragma once\n#include "Two.h"\n' > "$work/repo/build/gen/One.h"
  printf '#pragma once\n#include "One.h"\n' > "$work/repo/build/gen/Two.h"
  cp "$work/repo/build/gen/One.h" "$work/repo/build/gen/Two.h" "$work/repo/.hidden/"
}

make_tree
status=0
out=$(/usr/bin/python3 "$work/repo/scripts/structure_check.py" 2>&1) || status=$?
[ "$status" = 1 ] || fail "a circle must fail the check (status $status)"
grep -qx 'circle: alpha/Format <-> alpha/Reader <-> beta/Store' <<<"$out" || fail "circle not named: $out"
! grep -q 'gen/\|hidden' <<<"$out" || fail "build or hidden folders read: $out"

# The one include that closes the circle goes: the tree is clean.
printf '#include "Store.h"\n' > "$work/repo/beta/Store.c"
status=0
out=$(/usr/bin/python3 "$work/repo/scripts/structure_check.py" 2>&1) || status=$?
[ "$status" = 0 ] || fail "a tree without a circle must pass (status $status): $out"
grep -q '^no circle' <<<"$out" || fail "no verdict: $out"

# The project itself, all of it.
status=0
out=$(/usr/bin/python3 "$source_dir/scripts/structure_check.py" 2>&1) || status=$?
echo "$out"
[ "$status" = 0 ] || fail "the project's include structure"

exit $failed
