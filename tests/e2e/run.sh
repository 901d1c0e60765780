#!/usr/bin/env bash
# Runs one end-to-end script against the real binary: a fresh program directory, the
# test network on a free port, the accessibility bus, and the script driving the GUI.
# Usage: run.sh SCRIPT QUILLWAVE_BINARY TESTNET_BINARY IMGS_DIR SHOTS_DIR
set -euo pipefail
script=$1 binary=$2 testnet=$3 imgs=$4 shots=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qw-e2e.XXXXXX)
mkdir -p "$shots"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program directory is the executable's folder: give it a copy of its own.
mkdir -p "$work/prog/logs"
cp "$binary" "$work/prog/quillwave"
ln -s "$imgs" "$work/prog/imgs"
install -m 600 /dev/null "$work/prog/conf.lnk"

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
# A script may bring the accounts it starts with: SCRIPT's name with .conf instead of .py,
# plain lines with @PORT@ for the test network's port.
seed="$here/${script%.py}.conf"
if [ -f "$seed" ]; then
    sed -e "s/@PORT@/$port/" -e 's/$/\r/' "$seed" >"$work/prog/conf.lnk"
fi
# The scripts bring the people they need (the README pictures their own "QuillBot").
"$testnet" --port "$port" --no-quillbot >"$work/testnet.log" 2>&1 &
pids+=($!)
# A script that restarts the network under the program stops this one and starts its own.
export QW_E2E_TESTNET=$testnet QW_E2E_TESTNET_PID=$!

export QW_E2E_PORT=$port QW_E2E_PROG=$work/prog QW_E2E_SHOTS=$shots
export GTK_MODULES=gail:atk-bridge NO_AT_BRIDGE=0
export ASAN_OPTIONS=detect_leaks=0
status=0
dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately &
    sleep 1
    "$QW_E2E_PROG/quillwave" >"$QW_E2E_SHOTS/app.log" 2>&1 &
    app=$!
    /usr/bin/python3 "'"$here/$script"'"
    status=$?
    kill $app 2>/dev/null
    wait $app 2>/dev/null
    exit $status' || status=$?
exit $status
