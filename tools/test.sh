#!/usr/bin/env bash
# Builds Quillwave with the sanitizers and runs every test under a virtual display.
# Missing Debian packages are installed first (see tools/deps/debian.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps/install.sh
build=${QW_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -DQW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"

# Our own virtual display rather than xvfb-run: -displayfd lets the server pick a free
# number itself, so runs started together on one machine cannot race for it, and
# -noreset keeps the server from restarting whenever no test happens to be connected,
# which refuses a test that connects in that moment.
dispfile="$build/xvfb.display"
: >"$dispfile"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$dispfile" >"$build/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 200); do
    grep -q '^[0-9][0-9]*$' "$dispfile" && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$build/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
grep -q '^[0-9][0-9]*$' "$dispfile" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dispfile")"
unset XAUTHORITY
# shellcheck source=/dev/null
. "$build/test_env.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
