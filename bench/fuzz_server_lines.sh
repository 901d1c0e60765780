#!/usr/bin/env bash
# Runs the fuzz target of the server-line path for a long time (default one hour) on the
# sanitizer build, under a virtual display of its own.
#
#   bash bench/fuzz_server_lines.sh [SECONDS] [SEED]
#
# The input being fed is kept in $build/fuzz-last-input.bin: when a sanitizer stops the
# run, that file is the input it stopped on; feed it again with
#   $build/tests/qw_fuzz_server_lines --replay $build/fuzz-last-input.bin
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
seed=${2:-$(date +%s)}
build=${QW_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -DQW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" --target qw_fuzz_server_lines -j"$(nproc)"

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
if "$build/tests/qw_fuzz_server_lines" --corpus tests/fuzz/corpus --seconds "$seconds" \
    --seed "$seed" --save-input "$build/fuzz-last-input.bin"; then
    echo "no fault found (seed $seed)"
else
    echo "FAULT with seed $seed; the input: $build/fuzz-last-input.bin" >&2
    exit 1
fi
