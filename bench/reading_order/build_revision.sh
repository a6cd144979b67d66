#!/usr/bin/env bash
# Builds Pellmor as it was at a git revision, beside the work tree, for comparing builds
# with order_bench.py (e.g. the build before a layout change and the build after it).
# Prints the path of the executable. The ccache settings of the caller are used as given.
# Another target (a test program such as karvo_http_testserver) builds with the tests on.
# Usage: build_revision.sh REVISION [folder] [target]   (default folder: /tmp/karvo-REVISION)
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
rev="${1:?usage: build_revision.sh REVISION [folder]}"
out="${2:-/tmp/karvo-$rev}"
target="${3:-Pellmor}"
tests=OFF
[ "$target" = Pellmor ] || tests=ON
mkdir -p "$out/src"
git -C "$repo" archive "$rev" | tar -x -C "$out/src"
# The engine's runtime is not part of the repository; use the work tree's.
ln -sfn "$(readlink -f "$repo/.deps")" "$out/src/.deps"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$out/src" -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVO_BUILD_TESTS=$tests \
    -DKARVO_BUILD_BENCH=OFF "${launcher[@]}" >&2
cmake --build "$out/build" -j 4 --target "$target" >&2
find "$out/build" -name "$target" -type f -perm -u+x | head -n 1
