#!/usr/bin/env bash
# The engine's time per page of two builds, in turns on the same cores:
#
#   bench/engine_bench/two_builds.sh OLD_ENGINE_BENCH NEW_ENGINE_BENCH [ROUNDS] [IMAGE...]
#
# Runs each build's engine_bench (its committed A4 page unless IMAGEs are given, 3 runs a
# round) ROUNDS times (default 5), the two in turns on cores 4-7 (CORES=... to change), so
# that a change of load slows both alike, and prints each round's concurrent "total per page"
# and the medians with their ratio. Each build reads with its own options.
set -euo pipefail
old=${1:?usage: $0 OLD_ENGINE_BENCH NEW_ENGINE_BENCH [ROUNDS] [IMAGE...]}
new=${2:?usage: $0 OLD_ENGINE_BENCH NEW_ENGINE_BENCH [ROUNDS] [IMAGE...]}
rounds=${3:-5}
shift $(($# < 3 ? $# : 3))
cores=${CORES:-4-7}

total() { # engine_bench -> the concurrent engine's total per page, ms
  taskset -c "$cores" "$1" -n 3 "${@:2}" 2>/dev/null | awk '/total per page/ {print $(NF-1)}'
}
olds=() news=()
for ((r = 1; r <= rounds; r++)); do
  a=$(total "$old" "$@")
  b=$(total "$new" "$@")
  olds+=("$a") news+=("$b")
  echo "round $r: old $a ms, new $b ms"
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
mo=$(median "${olds[@]}")
mn=$(median "${news[@]}")
awk -v o="$mo" -v n="$mn" 'BEGIN {printf "median total per page: old %.1f ms, new %.1f ms, new/old %.3f\n", o, n, n / o}'
