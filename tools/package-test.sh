#!/usr/bin/env bash
# The Debian package on this machine: builds it, lints it, installs it, runs
# the installed client as an unprivileged user on Qt's offscreen platform
# against the reference service until its network check has written the node
# cache, checks where the client's files landed and that nothing was written
# among the installed files, then removes the package and shows nothing of it
# is left. Needs root (or sudo) for dpkg; changes the machine's package set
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
cleanup() {
    if [ -n "$client" ]; then kill "$client" 2>/dev/null || true; fi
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
# Starts the installed client as the user and ends it once the shell test $1
# holds (at most 60 s), that is once its network check has got that far.
run_client_until() {
    (cd "$cwd" && exec setpriv --reuid="$runner" --regid="$(id -g "$runner")" --clear-groups \
        env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen \
        D7OVERE_DEV_ORIGIN="$origin" "$program") >"$work/client.out" 2>&1 &
    client=$!
    for _ in $(seq 600); do
        eval "$1" && break
        kill -0 "$client" 2>/dev/null || { cat "$work/client.out"; fail "the client ended early"; }
        sleep 0.1
    done
    eval "$1" || { cat "$work/client.out"; fail "the client did not get to: $1"; }
    kill "$client"
    wait "$client" 2>/dev/null || true
    client=""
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

echo "== where the files landed"
stat -c '   %U %a %n' "$home/.config/D7overe" "$home/.local/state/D7overe" "$home/.cache/D7overe" \
    "$home/.cache/D7overe/update"
for folder in "$home/.config/D7overe" "$home/.cache/D7overe" "$home/.local/state/D7overe"; do
    [ "$(stat -c '%U %a' "$folder")" = "$runner 700" ] || fail "$folder is not private to $runner"
done
find "$home" -type f -printf '   %P (%s bytes)\n'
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
