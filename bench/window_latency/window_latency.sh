#!/usr/bin/env bash
# Where the windowed program makes its user wait, old build beside new in one run, each under
# a private Xvfb with the window manager (tests/support/xsession.sh):
#   - the text hotkey to the capture overlay on screen, at 1920x1080 and at 3840x2160 (the
#     300 ms the window is given to leave the screen included), and the GUI thread's longest
#     stall meanwhile;
#   - the history dialog with 50 and with 500 entries that all have pictures: open (on screen,
#     painted), settled (thumbnails painted) and the stalls.
# The first capture or opening of a launch is counted apart ("first"): it finds nothing made
# by an earlier one.
# The builds take turns, launch by launch. Each launch has its own HOME.
#
# Usage: window_latency.sh OLD_PELLMOR NEW_PELLMOR [PROBE]
#   OLD_PELLMOR   e.g. the output of bench/reading_order/build_revision.sh 33306f2
#   PROBE         the window_latency program (default: build/bench/window_latency/window_latency)
#   RUNS=N        hotkey presses per launch (default 5)
#   HISTORY_RUNS=N  dialog openings per launch (default 3)
#   LAUNCHES=N    launches per build and case (default 3)
#   CPUS=LIST     cores the whole session is pinned to (default 0-3)
#   WHAT=LIST     which of "overlay history" to measure (default both)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
old="$(readlink -f "${1:?usage: window_latency.sh OLD_PELLMOR NEW_PELLMOR [PROBE]}")"
new="$(readlink -f "${2:?usage: window_latency.sh OLD_PELLMOR NEW_PELLMOR [PROBE]}")"
probe="$(readlink -f "${3:-$repo/build/bench/window_latency/window_latency}")"
runs=${RUNS:-5}
history_runs=${HISTORY_RUNS:-3}
launches=${LAUNCHES:-3}
cpus=${CPUS:-0-3}
what=" ${WHAT:-overlay history} "
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for count in 50 500; do
  QT_QPA_PLATFORM=offscreen "$probe" make-history "$work/history-$count" "$count"
done

# A fresh account for one launch: settings as a user who has started the program before, and
# the given history (or none).
prepare_home() {
  local home=$1 history=${2:-}
  rm -rf "$home"
  mkdir -p "$home/config/Vellant" "$home/data/Karvo"
  printf '[General]\ndefaults_20260624_clean_ui_applied=true\n' >"$home/config/Vellant/Quenby.ini"
  if [ -n "$history" ]; then
    cp -a "$history" "$home/data/Karvo/history"
    # The entries name their pictures where make-history wrote them; that folder stays.
  fi
  chmod 700 "$home/data/Karvo"
}

launch() {
  local mode=$1 label=$2 exe=$3 history=${4:-}
  local home="$work/home" count=$runs
  [ "$mode" = history ] && count=$history_runs
  prepare_home "$home" "$history"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    "$probe" "$mode" "$count" "$exe" | sed "s/^/$label /"
}

session() {
  local screen=$1
  shift
  XSESSION_SCREEN="$screen" taskset -c "$cpus" "$repo/tests/support/xsession.sh" bash -c "$*"
}

export -f prepare_home launch
export work probe runs history_runs
results="$work/results.txt"
: >"$results"

[[ $what == *" overlay "* ]] && for screen in 1920x1080x24 3840x2160x24; do
  session "$screen" "for i in \$(seq $launches); do
      launch overlay 'old $screen' '$old'
      launch overlay 'new $screen' '$new'
    done" | tee -a "$results"
done
[[ $what == *" history "* ]] && session 1920x1080x24 "for i in \$(seq $launches); do
    for count in 50 500; do
      launch history \"old \$count\" '$old' \"\$work/history-\$count\"
      launch history \"new \$count\" '$new' \"\$work/history-\$count\"
    done
  done" | tee -a "$results"

echo
echo "Medians (ms); the first capture or opening of each launch apart:"
/usr/bin/python3 - "$results" <<'EOF'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"(old|new) (\S+) overlay run (\d+): shown (\d+) ms, stall (\d+) ms", line)
    if m:
        build, case, run, shown, stall = m.groups()
        kind = "first" if run == "1" else "later"
        rows.setdefault(("overlay", case, kind, build), []).append((int(shown), int(stall)))
        continue
    m = re.match(r"(old|new) (\S+) history run (\d+): open (\d+) ms, settled (\d+) ms, stall (\d+) ms, "
                 r"stall while settling (\d+) ms", line)
    if m:
        build, case, run, opened, settled, stall, settling = m.groups()
        kind = "first" if run == "1" else "later"
        rows.setdefault(("history", case, kind, build), []).append(
            (int(opened), int(settled), int(stall), int(settling)))
    elif " run " in line:
        print("not counted:", line.strip())
order = {"overlay": 0, "history": 1}
print("| what | case | which | build | runs | shown / open | settled | stall: median, worst | stall while settling: median, worst |")
print("|---|---|---|---|---|---|---|---|---|")
for key in sorted(rows, key=lambda k: (order[k[0]], int(k[1].split("x")[0]), k[2], k[3] != "old")):
    what, case, kind, build = key
    values = rows[key]
    med = lambda i: statistics.median(v[i] for v in values)
    worst = lambda i: max(v[i] for v in values)
    if what == "overlay":
        print(f"| hotkey to overlay | {case} | {kind} | {build} | {len(values)} | {med(0):.0f} | | {med(1):.0f}, {worst(1)} | |")
    else:
        print(f"| history dialog | {case} entries | {kind} | {build} | {len(values)} | {med(0):.0f} | {med(1):.0f} | "
              f"{med(2):.0f}, {worst(2)} | {med(3):.0f}, {worst(3)} |")
EOF
