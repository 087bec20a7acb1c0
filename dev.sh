#!/usr/bin/env bash
# Sets up a Debian machine for the project, builds it, and then either runs the
# client against the reference service or runs every test.
#
#   ./dev.sh run [--delay [PATH=]MS]...
#                     install, build, start the reference service, run the client;
#                     --delay makes the service hold its replies back (all, or PATH's)
#   ./dev.sh drop     the tunnel of the running `run` drops (its VPN plug-in dies)
#   ./dev.sh ping [ADDRESS]
#                     ICMP echo through the running `run`'s tunnel (to its peer)
#   ./dev.sh fail-next [connect|login|hang]
#                     the next dial of the running `run` fails so (both protocols)
#   ./dev.sh test     install, build, run all tests, say which were skipped and why
#   ./dev.sh install  install the packages of tools/packages.txt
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

# The simulated network of `./dev.sh run`: test nodes that answer ICMP echo
# after these delays (ms), or never ("silent").
netsim_nodes=(198.18.0.1=35 198.18.0.2=12 198.18.0.3=85 198.18.0.4=380 198.18.0.5=650
    198.18.0.6=silent 198.18.0.7=5 198.18.0.8=25 198.18.0.9=5)

# The reference service's data with a node list naming the simulated nodes.
# Its own version tag makes the client fetch this list instead of a cached one.
write_netsim_data() {
    cp -r "$top/tools/devservice/data/." "$1/"
    cat >"$1/nodes.txt" <<'NODES'
# The node list of the simulated network (./dev.sh run): name-address-kind-x-x-x-latency.
# Kind 2 marks a node that does not answer ICMP echo; a preset latency of 1000
# marks a node under maintenance.
电信一区-198.18.0.1-1-0-0-0-0
电信二区-198.18.0.2-1-0-0-0-0
网通一区-198.18.0.3-1-0-0-0-0
网通二区-198.18.0.4-1-0-0-0-0
移动专线-198.18.0.5-1-0-0-0-0
教育网-198.18.0.6-1-0-0-0-0
香港节点-198.18.0.7-2-0-0-0
双线机房-198.18.0.8-1-0-0-0-0
维护中-198.18.0.9-1-0-0-0-1000
NODES
    echo "netsim-1" >"$1/ipver.txt"
}

# Whether this user may make user namespaces, in which it is root over the
# network namespaces it makes.
user_namespaces_work() {
    unshare --user --map-root-user --mount --net true 2>/dev/null
}

# Why no simulated network can be made here; nothing when it can.
netsim_unavailable() {
    if [ "$(id -u)" -ne 0 ] && ! user_namespaces_work && ! sudo -n true 2>/dev/null; then
        echo "it needs root, user namespaces or sudo without a password"
    elif [ ! -c /dev/net/tun ]; then
        echo "there is no TUN device (/dev/net/tun)"
    elif ! command -v ip >/dev/null; then
        echo "iproute2's \"ip\" is missing"
    fi
}

# Why the run can have no NetworkManager of its own; nothing when it can.
nmbed_unavailable() {
    local program
    for program in NetworkManager nmcli dbus-daemon unshare; do
        command -v "$program" >/dev/null || [ -x "/usr/sbin/$program" ] ||
            { echo "\"$program\" is missing (tools/packages.txt)"; return; }
    done
    /usr/bin/python3 -c 'import gi; gi.require_version("NM", "1.0"); from gi.repository import NM' \
        2>/dev/null || echo "libnm's Python bindings are missing (python3-gi, gir1.2-nm-1.0)"
}

# Where a running `./dev.sh run` says its NetworkManager's state folder is.
tunnel_pointer=$build/run-tunnel

# Waits (at most 20 s) until file $1 holds a line starting with $2; prints that line.
wait_for_line() {
    local tries=0
    while [ $tries -lt 100 ]; do
        if grep -m1 "^$2" "$1" 2>/dev/null; then return 0; fi
        sleep 0.2
        tries=$((tries + 1))
    done
    echo "== gave up waiting for \"$2\" in $1:" >&2
    cat "$1" >&2
    return 1
}

# The environment the client keeps when it runs in the namespace as the user.
client_environment() {
    local name
    for name in DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS HOME \
        USER LOGNAME LANG LC_ALL XDG_CONFIG_HOME XDG_DATA_DIRS PATH QT_QPA_PLATFORM \
        D7OVERE_DEV_ORIGIN D7OVERE_DEV_GAME_LIST QTWEBENGINE_CHROMIUM_FLAGS; do
        if [ -n "${!name:-}" ]; then printf '%s=%s\n' "$name" "${!name}"; fi
    done
}

# In a user namespace's mount namespace: /run becomes a tmpfs holding the
# host's entries (bound in place: buses, sessions) and an empty "netns" of its
# own, where "ip netns" keeps the simulated network's name.
private_run() {
    local stage entry name
    stage=$(mktemp -d /tmp/d7run.XXXXXX)
    mount --no-mtab -t tmpfs -o mode=0755 tmpfs "$stage"
    for entry in /run/* /run/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        name=${entry#/run/}
        [ "$name" = netns ] && continue
        if [ -L "$entry" ]; then
            cp -P "$entry" "$stage/"
            continue
        fi
        if [ -d "$entry" ]; then mkdir "$stage/$name"; else : >"$stage/$name"; fi
        mount --no-mtab --rbind "$entry" "$stage/$name" 2>/dev/null || true
    done
    mkdir "$stage/netns"
    mount --no-mtab --move "$stage" /run
    rmdir "$stage"
    # "ip netns add" returns to this network namespace, which must be the user namespace's own.
    ip link set lo up
}

run_client() {
    # Without root, the simulated network is made in a user namespace: this
    # script again, inside one, as its root.
    if [ "$(id -u)" -ne 0 ] && [ -z "$(netsim_unavailable)" ] && user_namespaces_work; then
        echo "== making the simulated network in a user namespace"
        exec unshare --user --map-root-user --mount --propagation private --net "$0" run-in-namespace
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "The client is a desktop program and needs a display, but neither DISPLAY nor"
        echo "WAYLAND_DISPLAY is set. Run ./dev.sh run from a desktop session (or under"
        echo "xvfb-run with a VNC viewer); the tests need no display: ./dev.sh test"
        exit 1
    fi
    local port=${D7_SERVICE_PORT:-8080}
    work=$(mktemp -d /tmp/d7run.XXXXXX)
    service=""
    network=""
    trap cleanup EXIT
    # The game list is kept out of the main window; this shows it for the tour.
    export D7OVERE_DEV_GAME_LIST=1
    # The reference service's update is signed with the committed test key, which
    # no build trusts: this run's settings name it, and cleanup takes it away.
    trust_test_publisher
    export D7OVERE_DEV_ORIGIN="http://127.0.0.1:$port"
    # The web engine refuses to run as root inside its sandbox.
    if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox"; fi
    cd "$build/src"

    local why
    why=$(netsim_unavailable)
    if [ -n "$why" ]; then
        echo "== no simulated network: $why. The nodes are the reference service's"
        echo "   loopback addresses, and every node measures about 0 ms. Nor is there a"
        echo "   NetworkManager of the run's own: a dial goes to this machine's, if any."
        "$build/tools/devservice" --port "$port" "${service_options[@]}" >"$work/service.out" 2>&1 &
        service=$!
        wait_for_line "$work/service.out" "listening on" >/dev/null
        echo "== reference service on $D7OVERE_DEV_ORIGIN; starting the client"
        ./D7overe
        return
    fi

    # The simulated network: its nodes, the reference service on its loopback,
    # and the client inside it, so that the client's surveys measure the delays above.
    # (Started without a shell function in between, so that $! is the process itself.)
    mkdir -p "$work/data"
    write_netsim_data "$work/data"
    local root=()
    if [ "$(id -u)" -ne 0 ]; then root=(sudo); fi
    "${root[@]}" "$build/tools/netsim" "${netsim_nodes[@]}" >"$work/netsim.out" 2>&1 &
    network=$!
    local namespace
    namespace=$(wait_for_line "$work/netsim.out" "ready " | cut -d' ' -f2)
    echo "== simulated network $namespace: ${netsim_nodes[*]}"
    start_network_manager "$namespace"
    "${root[@]}" ip netns exec "$namespace" "$build/tools/devservice" --port "$port" \
        --data "$work/data" "${service_options[@]}" >"$work/service.out" 2>&1 &
    service=$!
    wait_for_line "$work/service.out" "listening on" >/dev/null
    echo "== reference service on $D7OVERE_DEV_ORIGIN inside it; starting the client inside it"
    if [ "$(id -u)" -eq 0 ]; then
        ip netns exec "$namespace" ./D7overe
    else
        # Into the namespace as root, then back to this user for the client.
        local environment
        mapfile -t environment < <(client_environment)
        sudo ip netns exec "$namespace" setpriv --reuid="$(id -u)" --regid="$(id -g)" \
            --init-groups env -i "${environment[@]}" ./D7overe
    fi
}

# The run's own NetworkManager (tools/nmbed/nm-bed.sh): Debian's daemon on a
# private system bus, in a network namespace whose far side is the simulated
# network $1, with the test plug-in serving the pptp and l2tp types. On
# success `namespace` names that namespace (the service and the client run in
# it, so that the tunnel is theirs) and the client's system bus is the bed's.
start_network_manager() {
    local why state line
    why=$(nmbed_unavailable)
    if [ -z "$why" ]; then
        state=$(mktemp -d /tmp/d7nm13-XXXXXX)
        chmod 0755 "$state"
        # The bed runs for as long as its standard input stays open.
        mkfifo "$work/bed.in"
        "${root[@]}" bash "$top/tools/nmbed/nm-bed.sh" "$state" "run-$$" test "$1" \
            <"$work/bed.in" >"$work/bed.out" 2>&1 &
        bed=$!
        exec {bed_input}>"$work/bed.in"
        line=$(wait_for_line "$work/bed.out" "ready \|failed" 2>&1) || true
        case "$line" in
        ready*) ;;
        *) why="NetworkManager did not start: ${line#failed: }" ;;
        esac
    fi
    if [ -n "$why" ]; then
        echo "== no NetworkManager in the simulated network: $why."
        echo "   A dial goes to this machine's own NetworkManager, and fails where there is none."
        return
    fi
    namespace=d7nm13-run-$$
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$state/bus.sock
    echo "$state" >"$tunnel_pointer"
    # A client run as a normal user times the nodes over unprivileged ICMP sockets.
    if [ "$(id -u)" -ne 0 ]; then
        sudo ip netns exec "$namespace" sh -c 'echo "0 2147483647" >/proc/sys/net/ipv4/ping_group_range'
    fi
    echo "== NetworkManager in $namespace (eth0 10.77.0.2, the simulated network behind"
    echo "   10.77.0.1), the test plug-in for PPTP and L2TP: \"开始加速\" brings the tunnel up."
    echo "   ./dev.sh drop: the tunnel drops; ./dev.sh fail-next: the next dial fails."
}

# The state folder of the running `./dev.sh run`'s NetworkManager.
running_tunnel_state() {
    local state
    state=$(cat "$tunnel_pointer" 2>/dev/null) || true
    if [ -z "$state" ] || [ ! -d "$state/plugin" ]; then
        echo "No \`./dev.sh run\` with a NetworkManager of its own is running." >&2
        exit 1
    fi
    echo "$state"
}

# Kills the test plug-in behind the tunnel, as a VPN server or pppd going away
# would end it: NetworkManager ends the tunnel, and the client notices the drop.
drop_tunnel() {
    local state kind pid dropped=""
    state=$(running_tunnel_state)
    for kind in pptp l2tp; do
        pid=$(cat "$state/plugin/pid-$kind" 2>/dev/null) || continue
        [ -d "/proc/$pid" ] || continue
        if as_root_unless_own "$pid" kill -KILL "$pid" 2>/dev/null; then
            dropped="$dropped $kind"
        fi
    done
    if [ -z "$dropped" ]; then
        echo "No tunnel is up (no plug-in runs)." >&2
        exit 1
    fi
    echo "== the$dropped plug-in is gone: NetworkManager ends the tunnel"
}

# Echo from inside the run's NetworkManager namespace, where the tunnel is
# ($1, default the tunnel's peer). The namespace may be one of the run's user
# namespace, which only a process entering that user namespace reaches.
ping_through_tunnel() {
    local state daemon enter=(-n)
    state=$(running_tunnel_state)
    daemon=$(sed -n 's/^NM_PID=//p' "$state/env")
    if [ "$(readlink /proc/self/ns/user)" != "$(readlink "/proc/$daemon/ns/user")" ]; then
        enter=(-U -n --preserve-credentials)
    fi
    as_root_unless_own "$daemon" nsenter -t "$daemon" "${enter[@]}" fping -c 3 "${1:-10.66.0.1}"
}

# Runs "$2..." as root unless process $1 is this user's own.
as_root_unless_own() {
    local owner
    owner=$(stat -c %u "/proc/$1")
    shift
    if [ "$owner" = "$(id -u)" ]; then "$@"; else as_root "$@"; fi
}

# The next dial (PPTP, then L2TP) fails as $1 says; the one after it is fine again.
fail_next_dial() {
    local how=${1:-connect} state kind file
    case "$how" in
    connect | login | hang) ;;
    *)
        echo "usage: $0 fail-next [connect|login|hang]" >&2
        exit 2
        ;;
    esac
    [ "$how" = hang ] || how=fail-$how
    state=$(running_tunnel_state)
    for kind in pptp l2tp; do
        file=$state/plugin/control/$kind
        if ! (echo "$how once" >"$file") 2>/dev/null; then
            echo "$how once" | as_root tee "$file" >/dev/null
        fi
    done
    echo "== the next dial fails: $how"
}

# Sets the update publisher of the program's settings: the test publisher with
# the committed test key ("test"), or what the build placed there ("build").
place_publisher() {
    local settings=(-DSOURCE="$build/res/setting.ini" -DTARGET="$build/src/setting.ini")
    if [ "$1" = test ]; then
        local key
        key=$("$build/tools/signtool" pubkey "$top/tools/devservice/data/update-signing-test.key")
        settings+=(-DPUBLISHER="D7overe Test Publisher" -DKEY="$key")
    fi
    cmake "${settings[@]}" -P "$top/res/PlaceSettings.cmake"
}

trust_test_publisher() {
    place_publisher test
    publisher_placed=1
}

# Stops what run_client started (the service before its network) and removes its files.
cleanup() {
    if [ -n "${publisher_placed:-}" ]; then place_publisher build || true; fi
    if [ -n "${service:-}" ]; then as_root kill "$service" 2>/dev/null || true; fi
    wait "${service:-}" 2>/dev/null || true
    if [ -n "${bed:-}" ]; then
        rm -f "$tunnel_pointer"
        exec {bed_input}>&-
        wait "$bed" 2>/dev/null || true
    fi
    if [ -n "${network:-}" ]; then as_root kill "$network" 2>/dev/null || true; fi
    wait "${network:-}" 2>/dev/null || true
    if [ -n "${work:-}" ]; then rm -rf "$work"; fi
}

# Options of the reference service that `run` passes on (--delay [PATH=]MS).
service_options=()
read_run_options() {
    while [ $# -gt 0 ]; do
        case "$1" in
        --delay)
            [ $# -ge 2 ] || { echo "--delay needs [PATH=]MS" >&2; exit 2; }
            service_options+=(--delay "$2")
            shift 2
            ;;
        *)
            echo "usage: $0 run [--delay [PATH=]MS]..." >&2
            exit 2
            ;;
        esac
    done
}

case "${1:-}" in
install)
    install_packages
    ;;
run)
    shift
    read_run_options "$@"
    install_packages
    build_project
    run_client
    ;;
run-in-namespace)
    private_run
    run_client
    ;;
drop)
    drop_tunnel
    ;;
ping)
    ping_through_tunnel "${2:-}"
    ;;
fail-next)
    fail_next_dial "${2:-}"
    ;;
test)
    install_packages
    build_project
    cd "$build"
    results=$build/Testing/results.xml
    status=0
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 300 \
        --output-junit "$results" || status=$?
    "$top/tools/skipped-tests.py" "$results" || status=1
    exit $status
    ;;
*)
    echo "usage: $0 run [--delay [PATH=]MS]... | drop | ping [ADDRESS] | fail-next [connect|login|hang] | test | install" >&2
    exit 2
    ;;
esac
