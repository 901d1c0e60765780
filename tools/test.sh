#!/usr/bin/env bash
# Builds Quillwave with the sanitizers and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QW_TEST_BUILD_DIR:-build-test}
cmake -S . -B "$build" -DQW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
