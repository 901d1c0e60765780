#!/usr/bin/env bash
# Installs the Debian packages of the named groups of tools/deps/debian.txt that are not
# installed yet (all groups when none is named). Says what it installs first; uses sudo
# when not run as root. Does nothing, and needs no network, when everything is there.
set -euo pipefail
list="$(dirname "$0")/debian.txt"

packages_of() {
    awk -v want=" $* " '
        /^[[:space:]]*#/ || NF == 0 { next }
        /^\[.*\]$/ { group = substr($0, 2, length($0) - 2); next }
        want == "  " || index(want, " " group " ") { for (i = 1; i <= NF; i++) print $i }
    ' "$list"
}

missing=()
for p in $(packages_of "$@"); do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing the Debian packages Quillwave needs: ${missing[*]}" >&2
sudo=
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || {
        echo "Not root and no sudo: install them as root, then run this again." >&2
        exit 1
    }
    sudo=sudo
fi

# The IRC server packages would start their system daemons on port 6667, where
# tools/run.sh looks for the test network (the tests start their own copies on free
# ports). Debian's policy-rc.d hook keeps every service from starting while we install.
policy=/usr/sbin/policy-rc.d
made_policy=
if [ ! -e "$policy" ]; then
    $sudo sh -c "printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy"
    made_policy=1
    trap '$sudo rm -f "$policy"' EXIT
fi
export DEBIAN_FRONTEND=noninteractive
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
if [ -n "$made_policy" ]; then
    $sudo rm -f "$policy"
    trap - EXIT
fi
