#!/usr/bin/env bash
# The service of an older revision beside this one's, in one run: uploads and downloads
# under a churn of new connections that trickle their headers, GET / while a 60 MB history
# is made into its download, and the disk that 8 slow readers of searchable-PDF replies hold
# (the cases "churn", "page-during-download" and "pdf-disk" of hostile_http.py). The old
# service is built from REVISION beside the work tree (bench/reading_order/build_revision.sh).
# The clients and the service share the machine: run it on a quiet one, or pin it (taskset).
# Usage: round_four.sh NEW_BUILD_DIR [REVISION]   (default REVISION: 33306f2)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
new="$(cd "${1:?usage: round_four.sh NEW_BUILD_DIR [REVISION]}" && pwd)"
rev="${2:-33306f2}"
"$here/../reading_order/build_revision.sh" "$rev" "/tmp/karvo-$rev" karvo_http_testserver >/dev/null
old="/tmp/karvo-$rev/build"
for case in churn page-during-download pdf-disk; do
    for build in "$old" "$new"; do
        [ "$build" = "$old" ] && echo "== $rev (old)" || echo "== work tree (new)"
        /usr/bin/python3 "$here/hostile_http.py" "$build" --case "$case"
    done
done
