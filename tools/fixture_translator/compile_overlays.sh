#!/bin/sh
# The overlay build step for the tests and the demo: the fixture translator plays the code generator
# over a capture file, gcc compiles each shard source, and every finished shard is published into
# the shard folder (manifest first, then the library, each renamed into place) and announced with
# "PSX_SHARD_PUBLISHED <path>"; the run ends with the result line. Arguments as the default build
# command passes them; --out-dir names the shard folder itself.
set -u

captures= generator= include= out= compiler=gcc
while [ $# -gt 0 ]; do
    case "$1" in
    --captures) captures=$2; shift 2 ;;
    --zodevuvu) generator=$2; shift 2 ;;
    --runtime-include) include=$2; shift 2 ;;
    --out-dir) out=$2; shift 2 ;;
    --compiler) compiler=$2; shift 2 ;;
    --game-toml | --tcc) shift 2 ;;
    --cps) shift ;;
    *) echo "compile_overlays: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ -z "$captures" ] || [ -z "$generator" ] || [ -z "$include" ] || [ -z "$out" ]; then
    echo "compile_overlays: --captures, --zodevuvu, --runtime-include and --out-dir are required" >&2
    exit 2
fi
# The generated shards are C++: only gcc builds them.
if [ "$compiler" != gcc ]; then
    echo "compile_overlays: the compiler $compiler cannot build these shards" >&2
    echo "PSX_SHARD_RESULT ok=0 failed=1 skipped=0"
    exit 1
fi

mkdir -p "$out" || exit 1
work=$(mktemp -d "$out/.build.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

if ! "$generator" --mode overlay --captures "$captures" --out "$work" 2>"$work/generator.log"; then
    cat "$work/generator.log" >&2
    echo "PSX_SHARD_RESULT ok=0 failed=1 skipped=0"
    exit 1
fi
cat "$work/generator.log" >&2
skipped=$(grep -c "skipped:" "$work/generator.log")

ok=0
failed=0
for src in "$work"/*.cpp; do
    [ -e "$src" ] || continue
    stem=$(basename "$src" .cpp)
    if gcc -shared -fPIC -O1 -std=c++20 -fno-exceptions -fno-rtti -I"$include" -o "$work/$stem.so" "$src" &&
        mv -f "$work/$stem.ranges" "$out/$stem.ranges" && mv -f "$work/$stem.so" "$out/$stem.so"; then
        echo "PSX_SHARD_PUBLISHED $out/$stem.so"
        ok=$((ok + 1))
    else
        failed=$((failed + 1))
    fi
done
echo "PSX_SHARD_RESULT ok=$ok failed=$failed skipped=$skipped"
[ "$failed" -eq 0 ]
