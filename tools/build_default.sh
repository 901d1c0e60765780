#!/usr/bin/env bash
# Compiles the default configuration (tests on, sanitizers off: what a developer's plain
# `cmake -S . -B build` and cpack get) so that code which builds only with the sanitizers
# is caught. Compile only: the program and the test code that touches sanitizer hooks.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QW_DEFAULT_BUILD_DIR:-build-default}
cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quillwave qw_fuzz_server_lines qw_fuzz_server_events
