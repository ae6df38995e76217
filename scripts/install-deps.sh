#!/usr/bin/env bash
# Installs every Debian package and npm package the project needs. Idempotent; run as root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  # build and test tools
  build-essential cmake ninja-build pkg-config git
  # the compiler cache: a later run on this machine recompiles only what changed
  ccache
  # the linker (much faster than the default one with the programs' debug information)
  lld
  # the fuzz build of the parsers (libFuzzer with the sanitizers)
  clang
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libssl-dev libicu-dev rapidjson-dev nlohmann-json3-dev
  libtag1-dev libavformat-dev libavcodec-dev libavutil-dev
  libtbb-dev libasio-dev libcurl4-openssl-dev libcpp-httplib-dev libbrotli-dev
  # desktop host
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  fonts-noto-cjk fonts-dejavu-core fonts-noto-color-emoji
  # the logo: rendered from its SVG source into LOGO.png and the desktop icon
  librsvg2-bin
  # page build and browser tests
  nodejs npm chromium
  # desktop smoke test (libxtst-dev: its real presses through the X server)
  xvfb xauth dbus-x11 x11-utils imagemagick libxtst-dev
  # desktop launcher and trash tests: private session buses, the gio client and its trash backend
  dbus-daemon libglib2.0-bin gvfs gvfs-daemons
  # the transfer benchmark's baseline copy
  socat
  # the test command's check that each source of a unity batch compiles alone
  python3
  # audio fixtures
  ffmpeg sox flac vorbis-tools opus-tools python3-mutagen
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node and npm may come from outside Debian's packages; accept a working node >= 20.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/#nodejs/}")
  missing=("${missing[@]/#npm/}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
  echo "[install] apt packages: ${filtered[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${filtered[@]}"
fi

if [ -f "$here/v1/package-lock.json" ]; then
  stamp="$here/v1/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/v1/package-lock.json" "$stamp"; then
    echo "[install] npm ci in v1/"
    (cd "$here/v1" && npm ci --no-audit --no-fund)
    cp "$here/v1/package-lock.json" "$stamp"
  fi
fi
