#!/bin/bash
# A real NetworkManager in network namespaces of its own, for as long as the
# caller holds this script's standard input open: one for each tunnel test
# (tests/support/RealNetworkManager.h), and the one of `./dev.sh run`.
#
# Usage: nm-bed.sh STATE NAME [real|test] [FARSIDE]   (root, or a user namespace's
#        root with a /run of its own: tests/support/TestNamespaces.h)
#   STATE  an empty folder for the daemon's files (its /run, keyfiles, logs);
#          removed at the end when it is a /tmp/d7nm13-* folder
#   NAME   unique suffix: namespaces "d7nm13-NAME" (client side, eth0 10.77.0.2/24,
#          NetworkManager) and "d7nm13g-NAME" (the far side, eth1 10.77.0.1/24)
#   real   NetworkManager with the installed pptp and l2tp plug-ins (default)
#   test   the pptp and l2tp service types served by test-vpn-service, which
#          brings a TUN device up instead of pppd; STATE/plugin/control/<pptp|l2tp>
#          choose its behaviour, STATE/plugin/pid-<pptp|l2tp> name its process
#   FARSIDE an existing network namespace (a tools/netsim one) to be the far
#          side instead of a new "d7nm13g-NAME": it gets eth1 10.77.0.1/24 and
#          forwards between eth1 and its own links, so that the nodes of the
#          simulated network are reached from NetworkManager's namespace (and
#          the tunnel's far side answers echo after the node's delay); it is
#          left in place at the end
#
# NetworkManager runs on a private system bus with polkit off, in a mount
# namespace where /run and /var/lib/NetworkManager are folders of STATE, and
# /sys is read-only (otherwise it waits for udev and manages nothing). A manual
# profile "base" on eth0 is the primary connection a VPN is stacked on.
#
# Prints "ready" and the environment file's path once the daemon has settled,
# or "failed: WHY". When standard input closes (the test ended, or died), or on
# SIGTERM/SIGINT/SIGHUP, it stops everything it started, by PID, and removes
# the namespaces.
set -uo pipefail
S=$1; NAME=$2; KIND=${3:-real}
HERE=$(cd "$(dirname "$0")" && pwd)
FAR=${4:-}
NS=d7nm13-$NAME; GW=${FAR:-d7nm13g-$NAME}
BUS_PID=""; NM_PID=""

teardown() {
  trap - TERM INT HUP
  if [ -n "$NM_PID" ]; then
    kill -TERM "$NM_PID" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$NM_PID" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$NM_PID" 2>/dev/null
  fi
  # Plug-in processes the daemon started in its namespace.
  for p in $(ip netns pids "$NS" 2>/dev/null); do
    [ "$p" != "$BUS_PID" ] && kill -KILL "$p" 2>/dev/null
  done
  [ -n "$BUS_PID" ] && kill -TERM "$BUS_PID" 2>/dev/null
  wait 2>/dev/null
  # (A far side of the caller's keeps its namespace; eth1 went with eth0.)
  ip netns del "$NS" 2>/dev/null; [ -z "$FAR" ] && ip netns del "$GW" 2>/dev/null
  # The state folder too, when it is one of ours.
  case "$S" in /tmp/d7nm13-*) rm -rf "$S" ;; esac
  exit 0
}
fail() { echo "failed: $*"; teardown; }
trap teardown TERM INT HUP

mkdir -p "$S"/{run,varlib,keyfile,confd-empty} || fail "cannot make $S"
SOCK=$S/bus.sock; BUS=unix:path=$SOCK
sed "s|@SOCK@|$SOCK|" "$HERE/bus.conf" > "$S/bus.conf"
sed "s|@STATE@|$S|" "$HERE/nm.conf" > "$S/nm.conf"
cat > "$S/keyfile/base.nmconnection" <<K
[connection]
id=base
uuid=5d1f0b3e-7a55-4b0c-9a59-0d7e00000001
type=ethernet
interface-name=eth0
autoconnect=true
[ipv4]
method=manual
address1=10.77.0.2/24,10.77.0.1
[ipv6]
method=ignore
K
chmod 600 "$S/keyfile/base.nmconnection"

ip netns add "$NS" || fail "ip netns add $NS"
if [ -n "$FAR" ]; then
  [ -e "/run/netns/$FAR" ] || fail "no network namespace $FAR"
else
  ip netns add "$GW" || fail "ip netns add $GW"
fi
ip -n "$NS" link set lo up; ip -n "$GW" link set lo up
ip -n "$NS" link add eth0 type veth peer name eth1 netns "$GW" || fail "veth pair"
ip -n "$GW" addr add 10.77.0.1/24 dev eth1; ip -n "$GW" link set eth1 up
if [ -n "$FAR" ]; then
  ip netns exec "$GW" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward' || fail "forwarding in $FAR"
fi

ip netns exec "$NS" dbus-daemon --config-file="$S/bus.conf" --nofork --nopidfile \
  >"$S/dbus.log" 2>&1 </dev/null &
BUS_PID=$!
for _ in $(seq 200); do [ -S "$SOCK" ] && break; sleep 0.025; done
[ -S "$SOCK" ] || fail "the bus did not start (see $S/dbus.log)"
chmod 0755 "$S"

VPNBIND=""
if [ "$KIND" = test ]; then
  mkdir -p "$S/plugin/control" "$S/VPN"
  cp "$HERE/test-vpn-service" "$S/plugin/"
  chmod 0755 "$S/plugin" "$S/plugin/test-vpn-service"
  for f in "$HERE"/VPN/*.name; do
    sed "s|@PLUGIN@|$S/plugin/test-vpn-service|" "$f" > "$S/VPN/$(basename "$f")"
  done
  VPNBIND="mount --bind $S/VPN /usr/lib/NetworkManager/VPN;"
elif [ "$(awk 'NR == 1 { print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ]; then
  # In a user namespace the host's root is nobody: NetworkManager takes no
  # plug-in file that its own root does not own, and pppd runs only for root and
  # group dip of the host. Copies of them, owned here, in their places.
  mkdir -p "$S/VPN" "$S/ppp"
  cp /usr/lib/NetworkManager/VPN/*.name "$S/VPN/" || fail "cannot copy the plug-ins' .name files"
  VPNBIND="mount --bind $S/VPN /usr/lib/NetworkManager/VPN;"
  if [ -e /usr/sbin/pppd ]; then
    cp /usr/sbin/pppd "$S/ppp/pppd" && chmod 0755 "$S/ppp/pppd" || fail "cannot copy pppd"
    VPNBIND="$VPNBIND mount --bind $S/ppp/pppd /usr/sbin/pppd;"
  fi
fi

ip netns exec "$NS" unshare -m --propagation private sh -c "
  mount -o remount,bind,ro /sys; mount --bind $S/run /run;
  mount --bind $S/varlib /var/lib/NetworkManager; $VPNBIND
  export DBUS_SYSTEM_BUS_ADDRESS=$BUS
  exec NetworkManager --debug --config=$S/nm.conf --config-dir=$S/confd-empty \
     --system-config-dir=$S/confd-empty --intern-config=$S/varlib/intern.conf \
     --state-file=$S/varlib/NetworkManager.state" >"$S/nm.log" 2>&1 </dev/null &
NM_PID=$!

cat > "$S/env" <<E
NS=$NS
GW=$GW
BUS=$BUS
NM_PID=$NM_PID
BUS_PID=$BUS_PID
E

settled=""
for _ in $(seq 400); do
  kill -0 "$NM_PID" 2>/dev/null || fail "NetworkManager ended (see $S/nm.log)"
  if [ "$(DBUS_SYSTEM_BUS_ADDRESS=$BUS nmcli -t -f STARTUP general 2>/dev/null)" = started ]; then
    settled=1; break
  fi
  sleep 0.025
done
[ -n "$settled" ] || fail "NetworkManager did not settle in 10 s (see $S/nm.log)"
echo "ready $S/env"

# Held until the caller closes our standard input.
cat >/dev/null
teardown
