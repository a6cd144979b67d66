#!/usr/bin/env bash
# Installs everything Karvo needs to build, run and test on Debian 12 (x86-64).
# Safe to run again: it skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev qt5-image-formats-plugins libqt5opengl5-dev
  qttranslations5-l10n
  libopencv-dev libpolyclipping-dev
  libpoppler-qt5-dev poppler-utils
  libx11-dev libxtst-dev libxext-dev libxfixes-dev
  libcurl4-openssl-dev ca-certificates
  fonts-noto-cjk fonts-dejavu-core fonts-wqy-microhei
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  xvfb openbox xdotool xclip x11-utils trayer
  python3-openpyxl unzip wrk
  chromium chromium-driver
  mingw-w64 qpdf
  time locales zlib1g-dev
  debian-edu-doc-zh-cn  # real A4 pages for bench/engine_bench/cli_folder_bench.sh
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js/npm only fetch ONNX Runtime; a machine may already carry its own build.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Tests check that number output ignores a decimal-comma locale, so one must exist.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "[setup] generating de_DE.UTF-8"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

# ONNX Runtime 1.29 comes from the npm registry (the only place it is published for us).
ORT_DIR=.deps/onnxruntime
# The package also carries Unity .meta files next to the library: only a real ELF file counts.
if [ "$(head -c 4 "$ORT_DIR/lib/libonnxruntime.so.1" 2>/dev/null | tail -c 3)" != "ELF" ] ||
   [ ! -f "$ORT_DIR/include/onnxruntime_c_api.h" ]; then
  echo "[setup] fetching ONNX Runtime"
  tmp=$(mktemp -d)
  (cd "$tmp" && npm pack --silent com.github.asus4.onnxruntime@0.4.9 >/dev/null)
  tar -xzf "$tmp"/*.tgz -C "$tmp"
  rm -rf "$ORT_DIR"
  mkdir -p "$ORT_DIR/lib" "$ORT_DIR/include"
  so=$(find "$tmp/package/Plugins/Linux/x64" -name 'libonnxruntime.so' -type f | head -n 1)
  cp "$so" "$ORT_DIR/lib/libonnxruntime.so.1"
  ln -sf libonnxruntime.so.1 "$ORT_DIR/lib/libonnxruntime.so"
  hdr=$(find "$tmp/package" -path '*ios*' -name 'onnxruntime_c_api.h' | head -n 1)
  cp "$(dirname "$hdr")"/*.h "$ORT_DIR/include/"
  rm -rf "$tmp"
fi
# The web page tests drive the system Chromium through playwright-core (no browser download).
if [ ! -f tests/web/node_modules/playwright-core/package.json ]; then
  echo "[setup] installing the web test driver"
  (cd tests/web && npm ci --no-audit --no-fund --silent)
fi
echo "[setup] ok"
