#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorix-M needs.
# Safe to run again: apt-get skips what is already installed and the backports source is
# written only when missing. The archive address and keyring are taken from this machine's
# own apt configuration, so no host name is written here.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

backports_list=/etc/apt/sources.list.d/quorix-backports.sources

find_archive() {
  local uri="" key=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The first stanza that carries the main suite "bookworm".
    uri=$(awk '/^URIs:/{u=$2} /^Suites:/{ for (i = 2; i <= NF; i++) if ($i == "bookworm") { print u; exit } }' \
      /etc/apt/sources.list.d/debian.sources)
    key=$(awk '/^Signed-By:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 ~ / bookworm / { for (i = 2; i <= NF; i++) if ($i !~ /^\[/) { print $i; exit } }' \
      /etc/apt/sources.list)
  fi
  [ -n "$key" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  if [ -z "$uri" ]; then
    echo "install-deps: no Debian bookworm archive found in the apt sources" >&2
    exit 1
  fi
  printf '%s %s\n' "$uri" "$key"
}

if [ ! -f "$backports_list" ]; then
  read -r archive keyring < <(find_archive)
  $SUDO tee "$backports_list" >/dev/null <<SRC
Types: deb
URIs: $archive
Suites: bookworm-backports
Components: main
Signed-By: $keyring
SRC
fi

export DEBIAN_FRONTEND=noninteractive
# evilwm is the smallest window manager that honours maximise and fullscreen requests; the
# window-size tests run it on their own X servers. xfonts-base holds the core X font that SDL's
# error dialog draws its text with; without it a virtual X server shows no dialog. gdb records
# which game functions a run of the program reaches (one temporary breakpoint each). mold links
# the programs several times faster than GNU ld. perl reads the symbol tables for the build's
# stand-in probes.
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential cmake ninja-build ccache pkg-config git mold \
  libgtest-dev libgmock-dev googletest libbenchmark-dev \
  libsdl2-dev libgtk-3-dev libx11-dev libx11-xcb-dev \
  libvulkan-dev libvulkan-volk-dev vulkan-validationlayers vulkan-tools \
  spirv-headers glslang-tools glslc spirv-tools \
  libimgui-dev nlohmann-json3-dev libfmt-dev libstb-dev \
  libzstd-dev zlib1g-dev libxxhash-dev libconcurrentqueue-dev libssl-dev \
  libasmjit-dev \
  gcc-mips-linux-gnu binutils-mips-linux-gnu \
  xvfb xauth evilwm libxtst-dev xfonts-base gdb perl \
  mesa-vulkan-drivers/bookworm-backports libgbm-dev/bookworm-backports libdrm-dev/bookworm-backports \
  libegl-mesa0/bookworm-backports
