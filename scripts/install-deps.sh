#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program,
# only those that are missing. Non-interactive; runs as root or through sudo.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build pkg-config ccache
  # toolkit, GL
  libwxgtk3.2-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri mesa-utils
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  portaudio19-dev libasound2-dev libjack-jackd2-dev libportmidi-dev libfreeimage-dev lib3ds-dev
  # formats, parsing, compression
  libtinyxml-dev libmuparser-dev liboscpack-dev libsquish-dev liblzf-dev libsoundtouch-dev
  zlib1g-dev libjpeg-dev
  # the DMX USB Pro interface (FTDI chip)
  libftdi1-dev
  # the settings password is kept as an Argon2id record
  libsodium-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # FFTW, for the analyser benchmark's comparison only
  libfftw3-dev
  # Art-Net tests read the packets with its dissector
  tshark
  # the ffmpeg tool makes the test movies and reads them as the reference
  ffmpeg
  # a display for tests and headless runs, the interface font, and the tools tests drive the program with
  xvfb xauth x11-apps x11-utils xfonts-base xdotool imagemagick python3 locales
  # a window manager, so the window tests also run as on a desktop
  openbox
  # xmllint, which the IO map tests check saved files with
  libxml2-utils
  # OSC peers and the tools that watch the program's sockets
  liblo-tools tshark iproute2
  # unzip, which the packed show tests list and read archives with
  unzip
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "install-deps: not root and no sudo; install these by hand: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
