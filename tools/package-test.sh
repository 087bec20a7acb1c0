#!/usr/bin/env bash
# The Debian package on this machine: builds it, lints it, installs it, runs
# the installed client as an unprivileged user on Qt's offscreen platform
# against the reference service until its network check has written the node
# cache, then once more on a virtual X display (Xvfb) through login, main
# window and close, checks where the client's files landed and that nothing
# was written among the installed files, then removes the package and shows
# nothing of it is left. Needs root (or sudo) for dpkg; changes the machine's package set
# only for its own package.
#
#   tools/package-test.sh [BUILD_FOLDER]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
build=$(cd "${1:-${D7_BUILD_DIR:-$top/build}}" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
package=d7overe
app_id=com.d7overe.D7overe
runner=nobody

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
is_installed() {
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'
}

work=$(mktemp -d /tmp/d7package.XXXXXX)
chmod 755 "$work"
service=""
client=""
xserver=""
cleanup() {
    if [ -n "$client" ]; then kill "$client" 2>/dev/null || true; fi
    if [ -n "$xserver" ]; then kill "$xserver" 2>/dev/null || true; fi
    if [ -n "$service" ]; then kill "$service" 2>/dev/null || true; fi
    if is_installed; then
        as_root dpkg --purge "$package" >/dev/null || true
    fi
    as_root rm -rf "$work"
}
trap cleanup EXIT

echo "== building the package"
cmake --build "$build" -j "$jobs" --target D7overe d7packagefiles devservice >/dev/null
(cd "$build" && cpack -G DEB >"$work/cpack.out") || { cat "$work/cpack.out"; fail "cpack"; }
version=$(sed -n 's/^project(D7overe VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb="$build/${package}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb"
echo "   $(basename "$deb"): $(stat -c %s "$deb") bytes"
echo "   $(dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /')"
echo "   $(dpkg-deb -f "$deb" Recommends | sed 's/^/Recommends: /')"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
# Every hardening tag counts, whatever level lintian gives it (no BIND_NOW is
# only an "info" one).
hardening=$(lintian --display-info --pedantic --tag-display-limit 0 "$deb" | grep -- 'hardening-' || true)
[ -z "$hardening" ] || fail "the program is not hardened: $hardening"

# The folders that exist before the package arrives: its removal must take
# away every folder it brought, and every file.
is_installed && fail "$package is installed already; remove it first"
find /usr -type d | sort >"$work/folders-before"

echo "== installing"
if ! as_root dpkg -i "$deb" >"$work/dpkg.out" 2>&1; then
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -f -y -q >>"$work/dpkg.out" 2>&1 ||
        { cat "$work/dpkg.out"; fail "installing"; }
fi
is_installed || fail "not installed"
dpkg -L "$package" | sort >"$work/package-files"
program=/usr/bin/D7overe
[ -x "$program" ] || fail "no $program"

echo "== validating what it installed"
desktop-file-validate "/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli"
for size in 16 24 32 48 64 128 256; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] || fail "icon $icon"
done

echo "== running the installed client as $runner"
home="$work/home"
cwd="$work/cwd"
mkdir -p "$home" "$cwd"
chown "$runner": "$home" "$cwd"
touch "$work/run-started"
"$build/tools/devservice" --port 0 >"$work/service.out" 2>&1 &
service=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/service.out" && break; sleep 0.1; done
origin=$(sed -n 's/^listening on //p' "$work/service.out")
[ -n "$origin" ] || { cat "$work/service.out"; fail "reference service did not start"; }
cache="$home/.cache/D7overe/seti.dat"
settings="$home/.config/D7overe/setting.ini"
# Starts the installed client as the user, with the environment given.
start_client() {
    (cd "$cwd" && exec setpriv --reuid="$runner" --regid="$(id -g "$runner")" --clear-groups \
        env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 D7OVERE_DEV_ORIGIN="$origin" \
        "$@" "$program") >"$work/client.out" 2>&1 &
    client=$!
}
# Waits (at most 60 s) until the shell test $1 holds while the client runs.
wait_until() {
    for _ in $(seq 600); do
        eval "$1" && return 0
        if ! kill -0 "$client" 2>/dev/null; then
            eval "$1" && return 0
            cat "$work/client.out"
            fail "the client ended early"
        fi
        sleep 0.1
    done
    cat "$work/client.out"
    fail "the client did not get to: $1"
}
stop_client() {
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    client=""
}
# Starts the client on the offscreen platform and ends it once the shell test
# $1 holds, that is once its network check has got that far.
run_client_until() {
    start_client QT_QPA_PLATFORM=offscreen
    wait_until "$1"
    stop_client
}
# The first start has no cache: it downloads the node list, times the nodes
# and writes the cache. The next start finds the cache and compares the
# service's version tag with the stored one: none is stored yet, so it stores
# the tag ("ipver") and downloads again.
run_client_until '[ -s "$cache" ]'
echo "   first start: node cache written"
touch -d '-1 minute' "$cache"
first=$(stat -c %Y "$cache")
run_client_until 'grep -q "^ipver=" "$settings" 2>/dev/null && [ "$(stat -c %Y "$cache")" != "$first" ]'
echo "   second start: $(grep '^ipver=' "$settings"), node cache rewritten"

# The third start logs in and closes the main window, which needs input: on a
# virtual display, by clicking and typing. The main window makes the desktop
# shortcut on its first start, and its closing saves the recent choices.
display=160
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -ac -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.out" 2>&1 &
xserver=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
mkdir -p "$home/Desktop"
chown "$runner": "$home/Desktop"
# The web panel's renderer cannot make its sandbox inside a container.
start_client DISPLAY=":$display" QTWEBENGINE_DISABLE_SANDBOX=1
window_of_size() { # the client's window of the given size, if shown
    local id
    for id in $(xdotool search --onlyvisible --pid "$client" 2>/dev/null); do
        [ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" = "$1" ] &&
            echo "$id" && return 0
    done
    return 1
}
wait_until 'login=$(window_of_size 353x241)'
sleep 1
# An account without a service: it is not asked to pick a game first.
xdotool mousemove --window "$login" 200 125 click 1 sleep 0.3 type --delay 20 noservice
xdotool mousemove --window "$login" 200 164 click 1 sleep 0.3 type --delay 20 demo123
xdotool mousemove --window "$login" 275 200 click 1
wait_until 'main=$(window_of_size 693x557)'
wait_until '[ -s "$home/Desktop/D7overe.desktop" ]'
sleep 1
xdotool mousemove --window "$main" 672 23 click 1
wait_until '[ -s "$home/.local/state/D7overe/user.dat" ]'
# It ends by itself once its main window is closed; 15 s at most. (No watchdog
# subshell: a killed subshell would run this script's EXIT trap beside it.)
for _ in $(seq 150); do kill -0 "$client" 2>/dev/null || break; sleep 0.1; done
kill "$client" 2>/dev/null && fail "the client did not end within 15 s of closing its main window"
status=0
wait "$client" || status=$?
client=""
[ "$status" -eq 0 ] || fail "the client did not end by itself with its main window ($status)"
grep -qx 'Exec="/usr/bin/D7overe"' "$home/Desktop/D7overe.desktop" ||
    fail "the shortcut does not start the installed program: $(cat "$home/Desktop/D7overe.desktop")"
grep -qx 'shortcut=1' "$settings" || fail "no shortcut=1 in $settings"
echo "   third start: logged in, desktop shortcut made, main window closed, recent choices saved"
kill "$xserver"
xserver=""

echo "== where the files landed"
stat -c '   %U %a %n' "$home/.config/D7overe" "$home/.local/state/D7overe" "$home/.cache/D7overe" \
    "$home/.cache/D7overe/update"
grep -q '^ipver=' "$settings" || fail "no ipver in $settings"
for folder in "$home/.config/D7overe" "$home/.cache/D7overe" "$home/.local/state/D7overe"; do
    [ "$(stat -c '%U %a' "$folder")" = "$runner 700" ] || fail "$folder is not private to $runner"
done
find "$home" -path "$home/.cache/qtshadercache*" -prune -o -type f -printf '   %P (%s bytes)\n'
# Nothing in the working folder, nothing new in the package's folders, and
# the package's own files as it installed them.
[ -z "$(ls -A "$cwd")" ] || fail "files in the working folder: $(ls -A "$cwd")"
written=$(find /usr/share/d7overe /usr/bin -newer "$work/run-started" \
    \( -path '/usr/share/d7overe/*' -o -name '*.ini' -o -name '*.dat' -o -name 'update*' \) -print)
[ -z "$written" ] || fail "written among the installed files: $written"
as_root dpkg --verify "$package" || fail "installed files were modified"

echo "== removing the package"
as_root dpkg --purge "$package" >/dev/null
is_installed && fail "still installed"
left=""
while read -r path; do
    if [ -d "$path" ]; then
        grep -qxF "$path" "$work/folders-before" || left+=" $path"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left+=" $path"
    fi
done <"$work/package-files"
[ -z "$left" ] || fail "the removal left behind:$left"
echo "   none of its $(wc -l <"$work/package-files") paths is left"
echo "== package test passed"
