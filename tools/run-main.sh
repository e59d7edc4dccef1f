#!/bin/sh
# Installs what the build needs, builds the program and starts it.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/main --target corvane
exec ./build/main/app/corvane "$@"
