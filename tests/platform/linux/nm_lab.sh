#!/usr/bin/env bash
# The dialer against a real NetworkManager. Three network namespaces of this run's own:
#   client  — a private system bus and NetworkManager, the phone book, the test program
#   box     — the internet box, routing between the client and the server
#   server  — an OpenVPN server
# The test program runs inside the client namespace with DBUS_SYSTEM_BUS_ADDRESS on the private
# bus, so nothing here touches the host's own NetworkManager or network. Every namespace and
# process goes away at the end, whatever happens. The world is the lab's (tests/lab/nm_world.sh).
#
# Usage: nm_lab.sh <test program> [dialer|routes]      exit 0 passed, 1 failed, 77 skipped
# "routes" gives the box IPv6 as well (the lan profile takes an address and a default route of
# both families) and runs the route-switch phases instead of the dialer's.
set -u
BIN=${1:?usage: nm_lab.sh <test program> [dialer|routes]}
MODE=${2:-dialer}

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces and NetworkManager"
for tool in ip nmcli NetworkManager dbus-daemon openvpn openssl ss; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /usr/lib/NetworkManager/VPN/nm-openvpn-service.name ] || skip "network-manager-openvpn is not installed"

LAB=$(cd "$(dirname "$0")/../../lab" && pwd)
source "$LAB/lablib.sh"
source "$LAB/nm_world.sh"
TAG=vtd$$
C=${TAG}c B=${TAG}b S=${TAG}s
W=$(mktemp -d /tmp/vt-nmlab.XXXXXX)
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
T_START=$(now_ms)
log() { echo "[nm_lab +$(( $(now_ms) - T_START )) ms] $*"; }

cleanup() {
  nm_world_remove $C $B $S
  rm -rf "$W"
  log "cleaned up; namespaces of this run left: $(ip netns list | grep -c "^$TAG" || true)"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add $C 2>/dev/null || skip "network namespaces cannot be created here"
ip netns add $B && ip netns add $S || exit 1

# --- topology: client's link stays unconfigured until NetworkManager's "lan" profile takes it
[ "$MODE" = routes ] && LAN6_GW=fd00:77::1 LAN6_IP=fd00:77::2
nm_world_links || exit 1
if [ "$MODE" = routes ]; then
  # Without duplicate detection the addresses are usable at once.
  ip netns exec $C sysctl -qw net.ipv6.conf.${TAG}c0.accept_dad=0
  ip -n $B addr add fd00:78::1/64 dev ${TAG}b1 nodad
  ip netns exec $B sysctl -qw net.ipv6.conf.all.forwarding=1
  ip -n $S addr add fd00:78::2/64 dev ${TAG}s0 nodad
  ip -n $S route add default via fd00:78::1
fi

# --- certificates, and the VPN server; no keepalive, which would push ping-restart over the
# client's ping-exit
nm_world_pki || { cat "$W/pki.log"; exit 1; }
nm_world_server_conf $'push "dhcp-option DNS 10.8.0.1"\nduplicate-cn\nping 1\nping-restart 10'

# --- NetworkManager and its private system bus, inside the client namespace
nm_world_start_nm false || { log "NetworkManager did not start or bring the lan up"; cat "$W/nm/nm.log"; exit 1; }
log "NetworkManager up"

# --- the phone book: the lab VPN, a name full of characters a shell would act on, a decoy
# whose name is the start of it, a WireGuard entry, and the lan (not a VPN, never listed)
ENTRY=labvpn
ODD="Büro VPN; \"quoted\" 'x' \$(touch $W/pwned) & é"
DECOY="Büro VPN"
WG="wg lab"
nm_world_import_vpn "$ENTRY" $'ping 1\nping-exit 3' || exit 1
nmc connection clone id "$ENTRY" "$ODD" >/dev/null || exit 1
nmc connection clone id "$ENTRY" "$DECOY" >/dev/null || exit 1
nmc connection add type wireguard con-name "$WG" ifname vtwg0 autoconnect no >/dev/null || exit 1
log "phone book: $(nmc -t -f NAME,TYPE connection show | tr '\n' '|')"

# --- what the test program may ask of its world
cat > "$W/ctl.sh" <<EOF
#!/bin/bash
# Runs from inside the client namespace, like the test program.
W="$W" S=$S TAG=$TAG
source "$LAB/lablib.sh"
source "$LAB/nm_world.sh"
case "\$1" in
  server-start) server_start ;;
  server-stop) server_kill ;;
  up) nmcli --wait 30 connection up id "\$2" >/dev/null ;;
  down-all)
    for u in \$(nmcli -t -f UUID,TYPE connection show --active | awk -F: '\$2=="vpn"||\$2=="wireguard"{print \$1}'); do
      nmcli connection down uuid "\$u" >/dev/null 2>&1
    done; exit 0 ;;
  nm-freeze) kill -STOP \$(cat "$W/nm/nm.pid") ;;
  nm-thaw) kill -CONT \$(cat "$W/nm/nm.pid") ;;
  nm-kill)
    kill -TERM \$(cat "$W/nm/nm.pid") 2>/dev/null
    for _ in \$(seq 1 100); do kill -0 \$(cat "$W/nm/nm.pid") 2>/dev/null || exit 0; sleep 0.05; done
    kill -KILL \$(cat "$W/nm/nm.pid") 2>/dev/null; exit 0 ;;
  *) echo "unknown: \$1" >&2; exit 2 ;;
esac
EOF
chmod +x "$W/ctl.sh"
server_start || { log "the OpenVPN server did not start"; exit 1; }

export VT_NM_CTL="$W/ctl.sh" VT_NM_ENTRY="$ENTRY" VT_NM_ODD="$ODD" VT_NM_DECOY="$DECOY" VT_NM_WG="$WG"
failed=0
phase() {
  local name=$1; shift
  log "phase $name"
  # In the background, so that an interruption is handled at once, not after the phase.
  ip netns exec $C env "$@" &
  wait $! || { failed=1; log "phase $name FAILED"; }
}
if [ "$MODE" = routes ]; then
  export VT_NM_LAN=${TAG}c0 VT_NM_GATEWAY=10.77.0.1 VT_NM_SERVER=10.78.0.2
  phase "NetworkManager running" VT_NM_LAB=running "$BIN" --gtest_filter='NmRoutes.*'
  "$W/ctl.sh" nm-freeze
  phase "NetworkManager frozen" VT_NM_LAB=frozen "$BIN" --gtest_filter='NmRoutesAbsent.*'
  "$W/ctl.sh" nm-thaw
  "$W/ctl.sh" nm-kill
  phase "bus without NetworkManager" VT_NM_LAB=absent "$BIN" --gtest_filter='NmRoutesAbsent.*'
  phase "no system bus" VT_NM_LAB=absent DBUS_SYSTEM_BUS_ADDRESS="unix:path=$W/no-such-bus" \
    "$BIN" --gtest_filter='NmRoutesAbsent.*'
fi
if [ "$MODE" = dialer ]; then
phase "NetworkManager running" VT_NM_LAB=running "$BIN" --gtest_filter='NmLab.*'
"$W/ctl.sh" down-all
"$W/ctl.sh" nm-freeze
phase "NetworkManager frozen" VT_NM_LAB=frozen "$BIN" --gtest_filter='NmAbsent.*'
"$W/ctl.sh" nm-thaw
phase "NetworkManager ends during a dial" VT_NM_LAB=running "$BIN" --gtest_filter='NmVanishing.*'
"$W/ctl.sh" nm-kill
phase "bus without NetworkManager" VT_NM_LAB=absent "$BIN" --gtest_filter='NmAbsent.*'
phase "no system bus" VT_NM_LAB=absent DBUS_SYSTEM_BUS_ADDRESS="unix:path=$W/no-such-bus" \
  "$BIN" --gtest_filter='NmAbsent.*'
fi
if [ -e "$W/pwned" ]; then log "an entry name reached a shell"; failed=1; fi
[ $failed = 0 ] || { log "NetworkManager log tail:"; tail -40 "$W/nm/nm.log"; }
exit $failed
