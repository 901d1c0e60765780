#!/usr/bin/env bash
# Runs a fuzz target of the server-line path for a long time (default one hour) on the
# sanitizer build, under a virtual display of its own.
#
#   bash bench/fuzz_server_lines.sh [SECONDS] [SEED] [TARGET]
#
# TARGET is qw_fuzz_server_events (the default: the lines through every window's
# reaction) or qw_fuzz_server_lines (the protocol core alone, faster). The input being fed
# is kept in $build/fuzz-last-input.bin: when a sanitizer stops the run, that file is the
# input it stopped on; feed it again with
#   $build/tests/TARGET --replay $build/fuzz-last-input.bin
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
seed=${2:-$(date +%s)}
target=${3:-qw_fuzz_server_events}
build=${QW_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -DQW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target "$target" -j"$(nproc)"

dispfile="$build/fuzz-xvfb.display"
: >"$dispfile"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$dispfile" >"$build/fuzz-xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$dispfile" && break
    sleep 0.05
done
export DISPLAY=":$(head -n1 "$dispfile")"
unset XAUTHORITY
export G_SLICE=always-malloc NO_AT_BRIDGE=1
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

echo "fuzzing the server-line path for $seconds s, seed $seed"
if "$build/tests/$target" --corpus tests/fuzz/corpus --seconds "$seconds" \
    --seed "$seed" --save-input "$build/fuzz-last-input.bin"; then
    echo "no fault found (seed $seed)"
else
    echo "FAULT with seed $seed; the input: $build/fuzz-last-input.bin" >&2
    exit 1
fi
