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
# The file names once: "grep -q" in a pipe stops reading at its match, and under pipefail
# the writer's broken pipe would fail the check.
names=$(echo "$contents" | awk '{print $6}')
for f in ./usr/bin/quillwave ./usr/bin/quillwave-testnet ./usr/share/applications/quillwave.desktop \
    ./usr/share/metainfo/example.quillwave.Quillwave.metainfo.xml ./usr/share/man/man1/quillwave.1.gz \
    ./usr/share/icons/hicolor/scalable/apps/quillwave.svg ./usr/share/icons/hicolor/48x48/apps/quillwave.png \
    ./usr/share/quillwave/imgs/quillwave.ico ./usr/share/doc/quillwave/copyright \
    ./usr/share/doc/quillwave/changelog.gz; do
    grep -qx -- "$f" <<<"$names" || fail "$f missing"
done
pictures=$(grep -c '^\./usr/share/quillwave/imgs/.' <<<"$names" || true)
[ "$pictures" = "$(ls assets/imgs | wc -l)" ] || fail "$pictures pictures packaged"
grep -q '^\./usr/share/doc/[^/]*[A-Z]' <<<"$names" &&
    fail "a document folder not named as the package"

# Debian's own checks of the package. A tag that still shows is one of these, each
# explained; any other fails the check.
#   no-manual-page [usr/bin/quillwave-testnet]: the test network is a developer's tool to
#     try the program on; its --help is its documentation
explained=(no-manual-page)
lintian --tag-display-limit 0 --suppress-tags "$(IFS=,; echo "${explained[*]}")" "$deb" \
    >"$build/lintian.log" 2>&1 || true
if grep -E '^[EW]: ' "$build/lintian.log"; then
    fail "lintian reports the tags above"
fi

# Installable as the README says: apt resolves every dependency on this system.
apt-get install --simulate "./$deb" >"$build/install-simulation.log" 2>&1 ||
    { cat "$build/install-simulation.log" >&2; fail "apt-get cannot install it"; }
echo "$deb: $(echo "$contents" | wc -l) entries, checked"
