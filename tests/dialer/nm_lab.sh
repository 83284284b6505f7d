#!/usr/bin/env bash
# The dialer against a real NetworkManager. Three network namespaces of this run's own:
#   client  — a private system bus and NetworkManager, the phone book, the test program
#   box     — the internet box, routing between the client and the server
#   server  — an OpenVPN server
# The test program runs inside the client namespace with DBUS_SYSTEM_BUS_ADDRESS on the private
# bus, so nothing here touches the host's own NetworkManager or network. Every namespace and
# process goes away at the end, whatever happens.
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

TAG=vtd$$
C=${TAG}c B=${TAG}b S=${TAG}s
W=$(mktemp -d /tmp/vt-nmlab.XXXXXX)
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
T_START=$(now_ms)
log() { echo "[nm_lab +$(( $(now_ms) - T_START )) ms] $*"; }

ns_pids() { ip netns pids "$1" 2>/dev/null; }
cleanup() {
  local ns p
  # A frozen NetworkManager must run again to hear TERM.
  for ns in $C $B $S; do for p in $(ns_pids $ns); do kill -CONT "$p" 2>/dev/null; kill -TERM "$p" 2>/dev/null; done; done
  for _ in $(seq 1 30); do [ -z "$(ns_pids $C)$(ns_pids $S)" ] && break; sleep 0.1; done
  for ns in $C $B $S; do for p in $(ns_pids $ns); do kill -KILL "$p" 2>/dev/null; done; done
  sleep 0.2
  for ns in $C $B $S; do ip netns del $ns 2>/dev/null; done
  rm -rf "$W"
  log "cleaned up; namespaces of this run left: $(ip netns list | grep -c "^$TAG" || true)"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add $C 2>/dev/null || skip "network namespaces cannot be created here"
ip netns add $B && ip netns add $S || exit 1

# --- topology: client's link stays unconfigured until NetworkManager's "lan" profile takes it
ip link add ${TAG}c0 type veth peer name ${TAG}b0 || exit 1
ip link add ${TAG}b1 type veth peer name ${TAG}s0 || exit 1
ip link set ${TAG}c0 netns $C; ip link set ${TAG}b0 netns $B
ip link set ${TAG}b1 netns $B; ip link set ${TAG}s0 netns $S
for ns in $C $B $S; do ip -n $ns link set lo up; done
ip -n $C link set ${TAG}c0 up
ip -n $B addr add 10.77.0.1/24 dev ${TAG}b0; ip -n $B link set ${TAG}b0 up
ip -n $B addr add 10.78.0.1/24 dev ${TAG}b1; ip -n $B link set ${TAG}b1 up
ip netns exec $B sysctl -qw net.ipv4.ip_forward=1
ip -n $S addr add 10.78.0.2/24 dev ${TAG}s0; ip -n $S link set ${TAG}s0 up
ip -n $S route add default via 10.78.0.1
LAN_IPV6="method=disabled"
if [ "$MODE" = routes ]; then
  # Without duplicate detection the addresses are usable at once.
  ip netns exec $C sysctl -qw net.ipv6.conf.${TAG}c0.accept_dad=0
  ip -n $B addr add fd00:77::1/64 dev ${TAG}b0 nodad
  ip -n $B addr add fd00:78::1/64 dev ${TAG}b1 nodad
  ip netns exec $B sysctl -qw net.ipv6.conf.all.forwarding=1
  ip -n $S addr add fd00:78::2/64 dev ${TAG}s0 nodad
  ip -n $S route add default via fd00:78::1
  LAN_IPV6=$'method=manual\naddress1=fd00:77::2/64,fd00:77::1'
fi

# --- a throwaway certificate authority, a server and a client certificate
mkdir -p "$W/pki" "$W/nm"
(
  cd "$W/pki" || exit 1
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout ca.key -out ca.crt -days 2 -subj /CN=vt-lab-ca
  for who in server client; do
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
      -keyout $who.key -out $who.csr -subj /CN=$who
    usage=clientAuth; [ $who = server ] && usage=serverAuth
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=%s\n' \
      $usage > $who.ext
    openssl x509 -req -in $who.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
      -out $who.crt -days 2 -extfile $who.ext
  done
) >"$W/pki.log" 2>&1 || { cat "$W/pki.log"; exit 1; }

# --- the VPN server; no keepalive, which would push ping-restart over the client's ping-exit
cat > "$W/server.conf" <<EOF
mode server
tls-server
dev tun
topology subnet
proto udp
local 10.78.0.2
port 1194
ca $W/pki/ca.crt
cert $W/pki/server.crt
key $W/pki/server.key
dh none
server 10.8.0.0 255.255.255.0
push "dhcp-option DNS 10.8.0.1"
duplicate-cn
ping 1
ping-restart 10
verb 3
EOF

# --- NetworkManager and its private system bus, inside the client namespace
cat > "$W/nm/NetworkManager.conf" <<'EOF'
[main]
plugins=keyfile
no-auto-default=*
auth-polkit=false
dns=none
rc-manager=unmanaged
hostname-mode=none
systemd-resolved=false
[logging]
level=INFO
[connectivity]
enabled=false
[keyfile]
unmanaged-devices=interface-name:lo
EOF
cat > "$W/nm/lan.nmconnection" <<EOF
[connection]
id=lan
type=ethernet
interface-name=${TAG}c0
autoconnect=true
[ipv4]
method=manual
address1=10.77.0.2/24,10.77.0.1
[ipv6]
$LAN_IPV6
EOF
chmod 600 "$W/nm/lan.nmconnection"
# Runs under 'ip netns exec', which already gives it a mount namespace of its own.
cat > "$W/nm/start.sh" <<EOF
#!/bin/bash
set -e
# Read-only /sys: NetworkManager then manages devices without waiting for a udev that is not here.
mount -o remount,bind,ro /sys
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/dbus /run/NetworkManager /run/lock
mount -t tmpfs -o mode=755 tmpfs /var/lib/NetworkManager
mount -t tmpfs -o mode=700 tmpfs /etc/NetworkManager/system-connections
cp "$W/nm/lan.nmconnection" /etc/NetworkManager/system-connections/
dbus-daemon --system --fork --print-pid > "$W/nm/dbus.pid"
NetworkManager --no-daemon --config="$W/nm/NetworkManager.conf" --config-dir="$W/nm" \
  --system-config-dir="$W/nm" --pid-file=/run/NetworkManager/NetworkManager.pid \
  > "$W/nm/nm.log" 2>&1 &
echo \$! > "$W/nm/nm.pid"
EOF
chmod +x "$W/nm/start.sh"
ip netns exec $C "$W/nm/start.sh" || { log "NetworkManager did not start"; exit 1; }
DBUS_PID=$(cat "$W/nm/dbus.pid")
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/proc/$DBUS_PID/root/run/dbus/system_bus_socket
NMCLI() { ip netns exec $C nmcli "$@"; }
wait_until() { local tries=$1; shift; for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.05; done; return 1; }
nm_running() { NMCLI -t -f RUNNING general 2>/dev/null | grep -q running; }
lan_up() { NMCLI -t -f DEVICE,STATE device 2>/dev/null | grep -q "^${TAG}c0:connected$"; }
wait_until 200 nm_running || { log "NetworkManager does not answer"; cat "$W/nm/nm.log"; exit 1; }
wait_until 200 lan_up || { log "the lan profile did not come up"; cat "$W/nm/nm.log"; exit 1; }
log "NetworkManager up"

# --- the phone book: the lab VPN, a name full of characters a shell would act on, a decoy
# whose name is the start of it, a WireGuard entry, and the lan (not a VPN, never listed)
ENTRY=labvpn
ODD="Büro VPN; \"quoted\" 'x' \$(touch $W/pwned) & é"
DECOY="Büro VPN"
WG="wg lab"
cat > "$W/$ENTRY.ovpn" <<EOF
client
dev tun
proto udp
remote 10.78.0.2 1194
nobind
ca $W/pki/ca.crt
cert $W/pki/client.crt
key $W/pki/client.key
remote-cert-tls server
ping 1
ping-exit 3
verb 3
EOF
NMCLI connection import type openvpn file "$W/$ENTRY.ovpn" >/dev/null || exit 1
NMCLI connection clone id "$ENTRY" "$ODD" >/dev/null || exit 1
NMCLI connection clone id "$ENTRY" "$DECOY" >/dev/null || exit 1
NMCLI connection add type wireguard con-name "$WG" ifname vtwg0 autoconnect no >/dev/null || exit 1
log "phone book: $(NMCLI -t -f NAME,TYPE connection show | tr '\n' '|')"

# --- what the test program may ask of its world
cat > "$W/ctl.sh" <<EOF
#!/bin/bash
# Runs from inside the client namespace, like the test program.
case "\$1" in
  server-start)
    listening() { ip netns exec $S ss -uln | grep -q 10.78.0.2:1194; }
    listening && exit 0
    ip netns exec $S openvpn --config "$W/server.conf" --writepid "$W/server.pid" \
      --log-append "$W/server.log" --daemon || exit 1
    for _ in \$(seq 1 100); do listening && exit 0; sleep 0.02; done
    exit 1 ;;
  server-stop)
    # Killed, not asked to stop: a server that dies says goodbye to nobody.
    pid=\$(cat "$W/server.pid" 2>/dev/null) || exit 0
    kill -KILL "\$pid" 2>/dev/null
    for _ in \$(seq 1 100); do kill -0 "\$pid" 2>/dev/null || exit 0; sleep 0.02; done
    exit 1 ;;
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
"$W/ctl.sh" server-start || { log "the OpenVPN server did not start"; exit 1; }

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
