#!/bin/sh
# Installs every Debian package the build, the tests and the program's tool runs need.
# Idempotent: when all packages are present it prints nothing and touches nothing.
set -eu

# zenity shows the program's file dialogs, and SDL2's message boxes where SDL has none of its own.
PACKAGES="build-essential cmake ninja-build ccache pkg-config libsdl2-dev libimgui-dev
libtoml11-dev libfmt-dev libstb-dev zlib1g-dev liblzma-dev libzstd-dev libflac-dev libnice-dev
nlohmann-json3-dev libzip-dev libepoxy-dev libvulkan-dev glslang-tools spirv-tools libgtest-dev libgmock-dev
libbenchmark-dev clang libclang-rt-14-dev
gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu mame-tools xdelta3 tcc libtcc-dev sox
zenity xvfb xauth mesa-utils libgl1-mesa-dri mesa-vulkan-drivers vulkan-tools vulkan-validationlayers coturn
libssl-dev nftables vde2 xdotool fonts-dejavu-core"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
