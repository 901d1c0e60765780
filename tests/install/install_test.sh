#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and runs the installed program as a new
# user would: it must find its pictures under share/, keep its files in the user's data
# folder (owner-only) and write nothing next to the executable.
# Usage: install_test.sh BUILD_DIR   (needs DISPLAY)
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/qw-install.XXXXXX)
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"
usr=$root/usr

# What a desktop finds: the entry, its icon at every size, the metadata, the man page.
for f in bin/quillwave bin/quillwave-testnet share/applications/quillwave.desktop \
    share/metainfo/example.quillwave.Quillwave.metainfo.xml share/man/man1/quillwave.1.gz \
    share/icons/hicolor/scalable/apps/quillwave.svg share/quillwave/imgs/quillwave.ico \
    share/doc/quillwave/copyright share/doc/quillwave/changelog.gz; do
    [ -e "$usr/$f" ] || fail "$f not installed"
done
# The documents where Debian looks for them: one folder named as the package.
[ "$(ls "$usr/share/doc")" = quillwave ] || fail "documents in share/doc/$(ls "$usr/share/doc" | tr '\n' ' ')"
case "$(zcat "$usr/share/doc/quillwave/changelog.gz" | sed -n 1p)" in
"quillwave (0.5) "*) ;;
*) fail "changelog.gz is not the changelog of 0.5" ;;
esac
for s in 16 32 48 128; do
    icon=$usr/share/icons/hicolor/${s}x$s/apps/quillwave.png
    [ "$(identify -format '%wx%h' "$icon")" = "${s}x$s" ] || fail "$icon is not ${s}x$s"
done
desktop-file-validate "$usr/share/applications/quillwave.desktop" || fail "desktop entry invalid"
appstreamcli validate --no-net "$usr/share/metainfo/example.quillwave.Quillwave.metainfo.xml" \
    >"$work/appstream.log" || { cat "$work/appstream.log" >&2; fail "AppStream metadata invalid"; }
[ "$(ls "$usr/share/quillwave/imgs" | wc -l)" = "$(ls "$(dirname "$0")/../../assets/imgs" | wc -l)" ] ||
    fail "not every picture installed"
man -l "$usr/share/man/man1/quillwave.1.gz" >/dev/null 2>&1 || fail "man page does not format"
zgrep -q '^\.TH QUILLWAVE 1 .*Quillwave 0\.5-' "$usr/share/man/man1/quillwave.1.gz" || fail "man page version"
zgrep -q '/share/quillwave/imgs' "$usr/share/man/man1/quillwave.1.gz" || fail "man page data folder"

before=$(ls -A "$usr/bin")
home=$work/home
mkdir -m 700 "$home"
(
    unset XDG_DATA_HOME XDG_CONFIG_HOME
    export HOME=$home ASAN_OPTIONS=detect_leaks=0
    cd "$work" && exec "$usr/bin/quillwave"
) >"$work/app.log" 2>&1 &
app=$!

shown=
for _ in $(seq 300); do
    if xdotool search --all --onlyvisible --pid "$app" --name '^Select account$' >/dev/null 2>&1; then
        shown=1
        break
    fi
    kill -0 "$app" 2>/dev/null || { cat "$work/app.log" >&2; fail "the installed program ended"; }
    sleep 0.1
done
[ -n "$shown" ] || { cat "$work/app.log" >&2; fail "no login window"; }

# A desktop session ends the program with SIGTERM: it writes its account file first.
kill -TERM "$app"
status=0
wait "$app" || status=$?
app=
[ "$status" = 0 ] || { cat "$work/app.log" >&2; fail "exit status $status after SIGTERM"; }

data=$home/.local/share/quillwave
[ -f "$data/conf.lnk" ] || fail "no conf.lnk in $data"
[ "$(stat -c %a "$data")" = 700 ] || fail "$data is $(stat -c %a "$data"), not 700"
[ "$(stat -c %a "$data/conf.lnk")" = 600 ] || fail "conf.lnk is $(stat -c %a "$data/conf.lnk"), not 600"
[ "$(ls -A "$usr/bin")" = "$before" ] || fail "files written next to the executable: $(ls -A "$usr/bin")"
[ ! -e "$work/conf.lnk" ] && [ ! -e "$work/logs" ] || fail "files written into the working folder"
echo "installed copy: login window shown, user files in $data"
