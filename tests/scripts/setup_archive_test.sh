#!/usr/bin/env bash
# Runs a copy of scripts/setup.sh on a tampered ONNX Runtime archive: it must stop with a
# clear message and a failing exit, and install nothing. The package manager is stood in for
# by stubs that report every package installed, so the run changes nothing on the machine.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/repo/scripts" "$work/bin"
cp "$source_dir/scripts/setup.sh" "$work/repo/scripts/setup.sh"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for arg in "$@"; do
  case "$arg" in -*) ;; *) printf '%s\tinstall ok installed\n' "$arg" ;; esac
done
STUB
for tool in apt-get sudo npm; do
  printf '#!/bin/sh\necho "%s must not run" >&2\nexit 99\n' "$tool" > "$work/bin/$tool"
done
chmod +x "$work/bin"/*

# An archive shaped like the real package, with one library byte changed.
mkdir -p "$work/pkg/package/Plugins/Linux/x64" "$work/pkg/package/runtimes/ios/include"
printf '\177ELF tampered' > "$work/pkg/package/Plugins/Linux/x64/libonnxruntime.so"
echo '/* header */' > "$work/pkg/package/runtimes/ios/include/onnxruntime_c_api.h"
tar -czf "$work/tampered.tgz" -C "$work/pkg" package

status=0
PATH="$work/bin:$PATH" KARVO_SETUP_TEST_ORT_ARCHIVE="$work/tampered.tgz" \
  bash "$work/repo/scripts/setup.sh" >"$work/out" 2>"$work/err" || status=$?

fail() {
  echo "FAIL: $1" >&2
  echo "--- stdout" >&2; cat "$work/out" >&2
  echo "--- stderr" >&2; cat "$work/err" >&2
  exit 1
}
[ "$status" -ne 0 ] || fail "setup accepted the tampered archive"
want=$(sha256sum "$work/tampered.tgz" | cut -d ' ' -f 1)
grep -q "refused the ONNX Runtime archive" "$work/err" || fail "no refusal message"
grep -q "its SHA-256 is $want" "$work/err" || fail "the message does not name the archive's checksum"
[ ! -e "$work/repo/.deps/onnxruntime" ] || fail "something was installed from the refused archive"
if grep -q "must not run" "$work/err"; then fail "a package tool ran"; fi
echo "ok: the tampered archive was refused"
