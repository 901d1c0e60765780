#!/usr/bin/env bash
# Builds the Debian package (a release build in build-pkg/) and checks what it holds
# and what it depends on. Install it with: apt-get install ./build-pkg/quillwave_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps/install.sh build
build=${QW_PACKAGE_BUILD_DIR:-build-pkg}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQW_BUILD_TESTS=OFF -DQW_BUILD_BENCH=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/quillwave_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quillwave_*.deb)
fail() { echo "package check failed: $*" >&2; exit 1; }

info=$(dpkg-deb --info "$deb")
contents=$(dpkg-deb --contents "$deb")
echo "$info" | sed -n '/Package:/,$p'
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
# Computed from the executables' libraries, not typed: GTK 2 and GStreamer must be there.
for lib in libgtk2.0-0 libglib2.0-0 libgstreamer1.0-0 libc6 libstdc++6; do
    echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
done
for f in ./usr/bin/quillwave ./usr/bin/quillwave-testnet ./usr/share/applications/quillwave.desktop \
    ./usr/share/metainfo/example.quillwave.Quillwave.metainfo.xml ./usr/share/man/man1/quillwave.1 \
    ./usr/share/icons/hicolor/scalable/apps/quillwave.svg ./usr/share/icons/hicolor/48x48/apps/quillwave.png \
    ./usr/share/quillwave/imgs/quillwave.ico; do
    echo "$contents" | awk '{print $6}' | grep -qx "$f" || fail "$f missing"
done
pictures=$(echo "$contents" | awk '{print $6}' | grep -c '^\./usr/share/quillwave/imgs/.' || true)
[ "$pictures" = "$(ls assets/imgs | wc -l)" ] || fail "$pictures pictures packaged"
# Installable as the README says: apt resolves every dependency on this system.
apt-get install --simulate "./$deb" >"$build/install-simulation.log" 2>&1 ||
    { cat "$build/install-simulation.log" >&2; fail "apt-get cannot install it"; }
echo "$deb: $(echo "$contents" | wc -l) entries, checked"
