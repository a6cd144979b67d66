#!/usr/bin/env bash
# Sets up, builds and runs Pellmor with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target Pellmor >&2
exec build/Pellmor "$@"
