#!/bin/sh
# Installs what the build and tests need, then builds and runs every test suite: all labels in a
# normal build (the window tests under Xvfb), a build with the default generator, the unit and
# guest tests again under ASan+UBSan, and a short run of every fuzz target in a clang build.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh

JOBS=$(nproc)

cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/tests -j "$JOBS"
ctest --test-dir build/tests -j "$JOBS" --output-on-failure --no-tests=ignore -LE window
# -noreset: the X server keeps running as it is when its last client leaves (by default it resets,
# and drops a connection made meanwhile, so a window would open on no display). -s replaces
# xvfb-run's server arguments, so its screen is named again.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir build/tests -j "$JOBS" --output-on-failure --no-tests=ignore -L window

# The tree must also build with CMake's default generator (Makefiles), which does not make the
# folders of a command's outputs by itself; the compiler cache makes this build mostly hits.
cmake -S . -B build/default-generator >/dev/null
cmake --build build/default-generator -j "$JOBS"
# That build only proves the tree builds; its outputs would hold disk the sanitizer build needs.
rm -rf build/default-generator

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON \
    -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize -j "$JOBS"
ctest --test-dir build/sanitize -j "$JOBS" --output-on-failure --no-tests=ignore -L 'unit|guest'

# The fuzz targets, built with clang (the product's compiler stays GCC) and each run for a few
# seconds over the seeds our own writers make; a sanitizer report or a hang fails the step.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_FUZZ=ON \
    -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$JOBS" --target corvane_fuzzers
ctest --test-dir build/fuzz -j "$JOBS" --output-on-failure -L fuzz
