#!/bin/sh
# Installs what the build needs, builds the program with its default content (our BIOS booting the
# demo disc through the CD-ROM drive) and plays it: in a window when a display exists, else headless
# for a fixed number of frames (CORVANE_MAIN_FRAMES, default 600), after which it prints what the
# run did - the frames, the demo's own frame counter and memory-card state read from guest RAM, and
# the card file. Arguments go to corvane.
set -eu
cd "$(dirname "$0")/.."
sh tools/install-deps.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/main --target corvane
app=build/main/app
if [ ! -f "$app/game.toml" ]; then
    echo "run-main: the demo is not built (no cross compiler); starting corvane without it"
    exec "$app/corvane" "$@"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$app/corvane" --no-launcher "$@"
fi

frames=${CORVANE_MAIN_FRAMES:-600}
echo "run-main: no display; playing the demo headless for $frames frames"
(cd "$app" && PSX_HEADLESS_FRAMES=$frames SDL_AUDIODRIVER=dummy ./corvane --headless "$@")

# The demo's words in the RAM the run left, at the addresses of its ELF symbols (nm prints them
# sign-extended to 64 bits; the low 32 are the guest address).
elf=$(find build/main/demo -name corvane_demo_program.elf | head -n 1)
ram_word() {
    address=$(mipsel-linux-gnu-nm "$elf" | awk -v name="$1" '$3 == name { print substr($1, length($1) - 7) }')
    od -An -tu4 -j $((0x$address & 0x1FFFFF)) -N4 "$app/psx_headless_ram.bin" | tr -d ' '
}
case $(ram_word demo_card_state) in
    0) card="not written" ;;
    1) card="written" ;;
    *) card="written and read back" ;;
esac
echo "run-main: frames played: $frames"
echo "run-main: the demo's frame counter (RAM): $(ram_word demo_frame_counter)"
echo "run-main: memory card: $card ($app/card1.mcd, $(wc -c <"$app/card1.mcd") bytes)"
