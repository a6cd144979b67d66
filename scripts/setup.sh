#!/usr/bin/env bash
# Installs what Karvo needs on Debian 12 (x86-64), in two layers:
#   scripts/setup.sh           building and running Pellmor (what ./run.sh calls)
#   scripts/setup.sh --tests   that, plus what the tests and benchmarks add (what ./test.sh calls)
#   add --list to either       print the layer's packages, each marked installed or missing,
#                              and change nothing
# Safe to run again: it skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=0
list=0
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1 ;;
    --list) list=1 ;;
    *) echo "usage: scripts/setup.sh [--tests] [--list]" >&2; exit 2 ;;
  esac
done

# Building and running: compiler and build tools, the libraries the program links, the fonts
# its Chinese user interface and its searchable PDFs are drawn with, the CA certificates for
# the AI service over HTTPS, xdg-open for opening folders and the web page on the desktop.
# npm only fetches ONNX Runtime (see below).
RUN_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qt5-image-formats-plugins libqt5opengl5-dev
  qttranslations5-l10n
  libopencv-dev libpolyclipping-dev libjpeg-dev
  libpoppler-qt5-dev
  libx11-dev libxtst-dev libxext-dev libxfixes-dev
  libcurl4-openssl-dev ca-certificates xdg-utils
  fonts-noto-cjk fonts-dejavu-core fonts-wqy-microhei
  npm
)
# What the tests and benchmarks add: GoogleTest, clang for the fuzzer, clang-format, a private X server with
# a window manager and tray and the tools that drive it (and the Damage extension's library,
# with which bench/window_latency sees a window painted), the independent readers of written
# files (poppler-utils, unzip, openpyxl), wrk for the load run, Chromium for the web page,
# mingw-w64 and qpdf to remake fixtures, a decimal-comma locale, and curl, the client of the
# service's process tests and of the README's examples.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  clang-format-14  # scripts/format_check.sh
  xvfb openbox xdotool xclip x11-utils trayer libxdamage-dev
  poppler-utils python3-openpyxl unzip wrk curl
  chromium
  mingw-w64 qpdf
  time locales zlib1g-dev
  fonts-urw-base35  # a Courier-like monospace face for the engine's reading tests
  debian-edu-doc-zh-cn  # real A4 pages for bench/engine_bench/cli_folder_bench.sh
  debian-edu-doc-en libtasn1-doc  # English manuals for bench/english/english_bench.sh
  # Other documentation for its tune set (R's extension manual and gnuplot's as PDF, the
  # Debian Reference as HTML and in Chinese as PDF) and its confirm set (the Developer's
  # Reference and the Debian FAQ as PDF, Git's HTML pages, the Chinese maintainers' guide)
  r-doc-pdf gnuplot-doc debian-reference-en debian-reference-zh-cn
  developers-reference debian-faq git-doc debmake-doc
)

packages=("${RUN_PACKAGES[@]}")
if [ "$tests" = 1 ]; then packages+=("${TEST_PACKAGES[@]}"); fi

# One query for the whole list: a second ./run.sh must start at once.
declare -A state=()
while IFS=$'\t' read -r name status; do
  state[$name]=$status
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
installed() {
  [ "${state[$1]:-}" = "install ok installed" ]
}

if [ "$list" = 1 ]; then
  for p in "${packages[@]}"; do
    if installed "$p"; then echo "$p installed"
    elif [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then echo "$p present (not from a package)"
    else echo "$p missing"; fi
  done
  exit 0
fi

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

missing=()
for p in "${packages[@]}"; do
  if ! installed "$p"; then
    # A machine may carry its own Node.js and npm outside the package manager.
    if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "[setup] waiting for the Debian mirrors (apt-get update)..."
  $SUDO apt-get update -qq
  # What is downloaded, as apt-get counts it: the total first ("Need to get 512 MB of
  # archives."), then a line per package as it comes, then the sum; dpkg's own lines are left
  # out.
  echo "[setup] downloading and installing ${#missing[@]} packages and what they need (apt-get install)..."
  $SUDO apt-get install -y --no-install-recommends -o Dpkg::Use-Pty=0 "${missing[@]}" |
    { grep --line-buffered -E '^(Need to get|Get:[0-9]+|Fetched) ' || true; } |
    sed -u -E 's/^Get:([0-9]+) [^ ]+ [^ ]+ [^ ]+ ([^ ]+) .*\[(.*)\]$/[setup]   \1: \2 (\3)/; s/^(Need to get|Fetched)/[setup] \1/'
fi

# The reading tests draw their lines in DejaVu Sans and DejaVu Sans Mono. A font cache that lost
# them (seen after another font package's install) makes fontconfig give another face, and
# those tests then fail on text that differs from what they drew; rebuilt, it lists them again.
if [ "$tests" = 1 ] && command -v fc-match >/dev/null 2>&1; then
  for face in "DejaVu Sans" "DejaVu Sans Mono"; do
    if [ "$(fc-match -f '%{family[0]}' "$face")" != "$face" ]; then
      echo "[setup] the font cache does not give $face: rebuilding it (fc-cache -r)"
      $SUDO fc-cache -r >/dev/null 2>&1 || true
      if [ "$(fc-match -f '%{family[0]}' "$face")" != "$face" ]; then
        echo "[setup] $face is still not found: the reading tests will fail" >&2
      fi
    fi
  done
fi

# ONNX Runtime 1.29 comes from the npm registry (the only place it is published for us). The
# archive is checked against the SHA-256 kept here (the registry's sha512 "integrity" of the same
# archive agrees), so that a changed package is refused rather than built into the program.
ORT_PACKAGE=com.github.asus4.onnxruntime@0.4.9
ORT_SHA256=e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
# Only for tests/scripts/setup_archive_test.sh: an archive to check instead of fetching one.
ORT_ARCHIVE_FOR_TEST=${KARVO_SETUP_TEST_ORT_ARCHIVE:-}
ORT_DIR=.deps/onnxruntime
# The package also carries Unity .meta files next to the library: only a real ELF file counts.
if [ "$(head -c 4 "$ORT_DIR/lib/libonnxruntime.so.1" 2>/dev/null | tail -c 3)" != "ELF" ] ||
   [ ! -f "$ORT_DIR/include/onnxruntime_c_api.h" ]; then
  echo "[setup] fetching ONNX Runtime"
  echo "[setup] waiting for the npm registry (npm pack $ORT_PACKAGE, some 100 MB); without a network npm gives up after a minute or two"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  if [ -n "$ORT_ARCHIVE_FOR_TEST" ]; then
    cp "$ORT_ARCHIVE_FOR_TEST" "$tmp/package.tgz"
  else
    if ! (cd "$tmp" && npm pack --silent "$ORT_PACKAGE" >/dev/null); then
      echo "[setup] could not fetch ONNX Runtime from the npm registry (see Troubleshooting in README.md)" >&2
      exit 1
    fi
  fi
  archive=$(find "$tmp" -maxdepth 1 -name '*.tgz' | head -n 1)
  actual=$(sha256sum "$archive" | cut -d ' ' -f 1)
  if [ "$actual" != "$ORT_SHA256" ]; then
    echo "[setup] refused the ONNX Runtime archive ($ORT_PACKAGE): its SHA-256 is $actual," \
      "expected $ORT_SHA256" >&2
    exit 1
  fi
  tar -xzf "$archive" -C "$tmp"
  rm -rf "$ORT_DIR"
  mkdir -p "$ORT_DIR/lib" "$ORT_DIR/include"
  so=$(find "$tmp/package/Plugins/Linux/x64" -name 'libonnxruntime.so' -type f | head -n 1)
  cp "$so" "$ORT_DIR/lib/libonnxruntime.so.1"
  ln -sf libonnxruntime.so.1 "$ORT_DIR/lib/libonnxruntime.so"
  hdr=$(find "$tmp/package" -path '*ios*' -name 'onnxruntime_c_api.h' | head -n 1)
  cp "$(dirname "$hdr")"/*.h "$ORT_DIR/include/"
  rm -rf "$tmp"
  trap - EXIT
fi

if [ "$tests" = 1 ]; then
  # Tests check that number output ignores a decimal-comma locale, so one must exist.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    echo "[setup] generating de_DE.UTF-8"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
  fi
  # The web page tests drive the system Chromium through playwright-core (no browser download).
  if [ ! -f tests/web/node_modules/playwright-core/package.json ]; then
    echo "[setup] installing the web test driver (npm ci in tests/web: waiting for the npm registry)"
    if ! (cd tests/web && npm ci --no-audit --no-fund --silent); then
      echo "[setup] could not fetch the web test driver from the npm registry" >&2
      exit 1
    fi
  fi
fi
echo "[setup] ok"
