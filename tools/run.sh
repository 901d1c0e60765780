#!/usr/bin/env bash
# Builds Quillwave and starts it. When nothing listens on the local test network's
# port yet, the bundled test network is started first and stopped again afterwards.
# Missing Debian packages are installed first (see tools/deps/debian.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps/install.sh build run
build=${QW_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQW_BUILD_TESTS=OFF -DQW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"

testnet_pid=
cleanup() {
    if [ -n "$testnet_pid" ]; then
        kill "$testnet_pid" 2>/dev/null || true
        wait "$testnet_pid" 2>/dev/null || true
    fi
}
trap cleanup EXIT

port_open() { (exec 3<>/dev/tcp/127.0.0.1/6667) 2>/dev/null; }

if [ -x "$build/tools/testnet/quillwave-testnet" ] && ! port_open; then
    "$build/tools/testnet/quillwave-testnet" --port 6667 &
    testnet_pid=$!
    for _ in $(seq 50); do
        port_open && break
        sleep 0.1
    done
fi

"$build/quillwave"
