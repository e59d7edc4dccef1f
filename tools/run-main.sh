#!/bin/sh
# Installs what the build needs, builds the program and the end-to-end fixture run, runs that run
# (our test BIOS boots through translated code into a fixture program that takes vblank interrupts,
# draws and runs interpreted code), then starts the program.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/main --target corvane test_e2e
./build/main/tests/e2e/test_e2e
exec ./build/main/app/corvane "$@"
