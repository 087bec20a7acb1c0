#!/usr/bin/env bash
# Sets up a Debian machine for the project, builds it, and then either runs the
# client against the reference service or runs every test.
#
#   ./dev.sh run     install, build, start the reference service, run the client
#   ./dev.sh test    install, build, run all tests
set -euo pipefail

top=$(cd "$(dirname "$0")" && pwd)
build=${D7_BUILD_DIR:-$top/build}
jobs=$(nproc 2>/dev/null || echo 2)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    local wanted missing=()
    mapfile -t wanted < <(grep -v '^\s*#' "$top/tools/packages.txt" | grep -v '^\s*$')
    for package in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "== installing: ${missing[*]}"
        as_root apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

build_project() {
    echo "== building in $build"
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$build" -j "$jobs"
}

run_client() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "The client is a desktop program and needs a display, but neither DISPLAY nor"
        echo "WAYLAND_DISPLAY is set. Run ./dev.sh run from a desktop session (or under"
        echo "xvfb-run with a VNC viewer); the tests need no display: ./dev.sh test"
        exit 1
    fi
    local port=${D7_SERVICE_PORT:-8080}
    "$build/tools/devservice" --port "$port" &
    local service=$!
    trap 'kill $service 2>/dev/null || true' EXIT
    sleep 0.5
    echo "== reference service on http://127.0.0.1:$port; starting the client"
    cd "$build/src"
    D7OVERE_DEV_ORIGIN="http://127.0.0.1:$port" ./D7overe
}

case "${1:-}" in
run)
    install_packages
    build_project
    run_client
    ;;
test)
    install_packages
    build_project
    cd "$build"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 300
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
