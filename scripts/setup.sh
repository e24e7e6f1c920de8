#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine (run as root).
# Idempotent: packages already present are skipped, so a second run costs one dpkg query.
#
# Add packages to the group that needs them; later groups (GL, GUI sources, fonts, web build)
# are added here as the program grows.
set -euo pipefail

# Build toolchain and libraries of the headless layers.
PKGS_BUILD=(
  build-essential cmake ninja-build ccache pkg-config git
  zlib1g-dev libfmt-dev libfast-float-dev libutf8proc-dev nlohmann-json3-dev libpolyclipping-dev
  libcgal-dev
)
# OpenGL ES 3.0 through EGL; Mesa's software driver renders the GL tests without a display.
PKGS_GL=(
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
)
# Tests, sanitizers, fuzzing and benchmarks.
PKGS_TEST=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm clang-format
  ncompress gzip tar zip unzip python3
)

# The updater: HTTPS and signatures; openssl makes the test server's certificate.
PKGS_UPDATE=(
  libcurl4-openssl-dev libsodium-dev openssl
)
# The desktop application: window and input, the X server and tools of the e2e tests (tesseract
# reads the lists' counters off the screen).
PKGS_GUI=(
  libglfw3-dev libx11-dev libxcb1-dev dpkg-dev python3-fonttools
  libsystemd-dev dbus-daemon python3-dbus python3-gi
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick openbox wmctrl xclip
  tesseract-ocr
)

# The web build of the viewer that the program carries for the interactive-viewer export: Emscripten
# (about 110 MB to download, 800 MB installed with its prebuilt system libraries; it brings binaryen,
# lld and node-acorn; clang and llvm are above already), and Chromium, whose headless mode opens the
# exported pages in the tests (software GL, driven over its DevTools pipe).
PKGS_WEB=(
  emscripten chromium
)

ALL=("${PKGS_BUILD[@]}" "${PKGS_GL[@]}" "${PKGS_TEST[@]}" "${PKGS_UPDATE[@]}" "${PKGS_GUI[@]}" "${PKGS_WEB[@]}")

missing=()
for p in "${ALL[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Sources and fonts of the desktop application, kept outside git in a cache folder: the GUI toolkit's
# source package of this Debian release, the Geist and Lucide fonts and the retro look's pixel font (in
# the 98.css package) from npm.
CACHE=/var/cache/tarvek
# Source entries derived from the machine's own package sources, made before the first source fetch.
source_entries() {
  local src_list=/etc/apt/sources.list.d/tarvek-src.sources
  if [ ! -f "$src_list" ]; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_list"
    elif [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/tarvek-src.list
    fi
    apt-get update -qq
  fi
}
# fetch_source DEST PACKAGE VERSION EXPECT [VERSION-PREFIX]: unpacks the source package into DEST, keeping
# only its unpacked tree. A mirror does not always serve the source of the version installed (a security
# update's may be missing), and what is built from these sources needs no exact version: VERSION first,
# then the release's own, then each version the source entries list (those starting with VERSION-PREFIX
# when given). A fetch counts when DEST/EXPECT (a glob) then exists.
fetch_source() {
  local dest=$1 pkg=$2 version=$3 expect=$4 prefix=${5:-}
  local release tries=() try tmp dir
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  tries+=("$pkg=$version")
  if [ -n "$release" ]; then tries+=("$pkg/$release"); fi
  while read -r try; do
    if [[ $try == "$prefix"* ]]; then tries+=("$pkg=$try"); fi
  done < <(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | awk '!seen[$0]++')
  mkdir -p "$dest"
  for try in "${tries[@]}"; do
    tmp=$(mktemp -d "$dest/.fetch.XXXXXX")
    if (cd "$tmp" && apt-get source -qq "$try" >"$tmp.log" 2>&1) && compgen -G "$tmp/$expect" >/dev/null; then
      for dir in "$tmp"/*/; do
        rm -rf "$dest/$(basename "$dir")"
        mv "$dir" "$dest/"
      done
      rm -rf "$tmp" "$tmp.log"
      echo "setup: unpacked the source of $try"
      return 0
    fi
    echo "setup: the source of $try could not be fetched: $(grep -m1 -E '^(E|Err):' "$tmp.log" || tail -n1 "$tmp.log")"
    rm -rf "$tmp" "$tmp.log"
  done
  echo "setup: no source of $pkg could be fetched (tried ${tries[*]})" >&2
  return 1
}
# The UI toolkit is built at exactly this upstream version, whatever Debian revision of it is served.
IMGUI_DIR="$CACHE/imgui-1.86+ds"
if [ ! -f "$IMGUI_DIR/imgui.cpp" ]; then
  source_entries
  fetch_source "$CACHE" imgui 1.86+ds-1 "imgui-1.86+ds/imgui.cpp" 1.86+ds-
fi
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi
# The web build compiles the libraries the host links as packages from their Debian sources: of the
# versions installed when served (a point release may have moved them on), else of another version.
WEB_SRC="$CACHE/web-src"
for pair in zlib1g-dev:zlib-*/inflate.c libutf8proc-dev:utf8proc-*/utf8proc.c \
            libpolyclipping-dev:libpolyclipping-*/cpp/clipper.cpp libfmt-dev:fmtlib-*/src/format.cc; do
  if ! compgen -G "$WEB_SRC/${pair#*:}" >/dev/null; then
    source_entries
    installed=$(dpkg-query -W -f='${source:Package} ${source:Version}' "${pair%%:*}")
    fetch_source "$WEB_SRC" "${installed% *}" "${installed#* }" "${pair#*:}"
  fi
done
FONT_DIR="$CACHE/npm"
if [ ! -f "$FONT_DIR/node_modules/geist/package.json" ] ||
   [ ! -f "$FONT_DIR/node_modules/lucide-static/font/lucide.ttf" ] ||
   [ ! -f "$FONT_DIR/node_modules/98.css/fonts/src/ms-sans-serif/MS Sans Serif.ttf" ]; then
  mkdir -p "$FONT_DIR"
  npm install --prefix "$FONT_DIR" --no-audit --no-fund --silent geist@1.10.0 lucide-static@1.87.0 \
    98.css@0.1.21
fi
