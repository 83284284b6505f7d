# The NetworkManager world the lab and the platform tests of NetworkManager share (sourced, after
# lablib.sh, whose wait_until and not_alive it uses):
#
#   client  ${TAG}c0 on the box's network, left unconfigured for NetworkManager's "lan" profile;
#           a private system bus and NetworkManager of its own
#   box     $LAN_GW toward the client, 10.78.0.1 toward the server, forwarding between them
#   server  OpenVPN on $SERVER_IP:1194, tunnel network 10.8.0.0/24
#
# The clients' profile always points at $SERVER_IP:1194. SERVER_PORT (1194) is where the server
# itself listens: another port leaves 1194 to a relay that plays a line in front of it.
# The caller makes the namespaces C, B and S and the folder W, sets TAG (which prefixes every
# link) and may set LAN6_GW and LAN6_IP (the box's and the client's IPv6 addresses on their link;
# without them the lan profile has IPv6 disabled) and MOVED_IN=1 (the client's card moved in from
# outside, keeping an interface index above the tunnel's). Then, in this order: nm_world_links,
# nm_world_pki, nm_world_server_conf + server_start, nm_world_start_nm, nm_world_import_vpn.
# Each returns non-zero when it failed; nm_world_remove takes everything away again.
# VPN_KEY=static gives the server and the profile OpenVPN's static key instead of certificates
# (point to point, 10.8.0.1 the server's end, 10.8.0.2 the client's): with no handshake,
# NetworkManager brings such a tunnel up whether or not its server runs, as it does WireGuard's.
# NetworkManager's DNS and connectivity check are a desktop's when the caller sets NM_DNS (none),
# NM_RESOLVED (false: whether it talks to systemd-resolved) and NM_CONNECTIVITY (the lines of its
# [connectivity] section; off). Inside NetworkManager's mount namespace, start.sh runs
# $W/nm/before-bus.sh (once /run is its own) and $W/nm/before-nm.sh (once the bus runs) when the
# caller left them there, and the bus takes $W/nm/bus.xml when there is one (nm_world_bus_conf).

: "${LAN_GW:=10.77.0.1}" "${LAN_IP:=10.77.0.2}" "${SERVER_IP:=10.78.0.2}"
: "${LAN6_GW:=}" "${LAN6_IP:=}" "${MOVED_IN:=}" "${SERVER_PORT:=1194}"

nm_world_links() {
    # Each link is made inside its namespace, so the client's card gets the low interface index a
    # computer's card has and the tunnel a higher one.
    if [ -n "$MOVED_IN" ]; then
        ip link add ${TAG}c0 type veth peer name ${TAG}b0 netns $B && ip link set ${TAG}c0 netns $C || return 1
    else
        ip link add ${TAG}c0 netns $C type veth peer name ${TAG}b0 netns $B || return 1
    fi
    ip link add ${TAG}b1 netns $B type veth peer name ${TAG}s0 netns $S || return 1
    local ns
    for ns in $C $B $S; do ip -n $ns link set lo up; done
    ip -n $C link set ${TAG}c0 up
    ip -n $B addr add $LAN_GW/24 dev ${TAG}b0 || return 1
    [ -z "$LAN6_GW" ] || ip -n $B addr add $LAN6_GW/64 dev ${TAG}b0 nodad || return 1
    ip -n $B addr add 10.78.0.1/24 dev ${TAG}b1 || return 1
    ip -n $B link set ${TAG}b0 up && ip -n $B link set ${TAG}b1 up || return 1
    ip netns exec $B sysctl -qw net.ipv4.ip_forward=1
    ip -n $S addr add $SERVER_IP/24 dev ${TAG}s0 && ip -n $S link set ${TAG}s0 up || return 1
    ip -n $S route add default via 10.78.0.1
}

# A throwaway certificate authority, a server and a client certificate in $W/pki.
nm_world_pki() {
    mkdir -p "$W/pki"
    (
        cd "$W/pki" || exit 1
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
            -keyout ca.key -out ca.crt -days 2 -subj /CN=vt-lab-ca
        for who in server client; do
            openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
                -keyout $who.key -out $who.csr -subj /CN=$who
            usage=clientAuth
            [ $who = server ] && usage=serverAuth
            printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyAgreement\nextendedKeyUsage=%s\n' \
                $usage >$who.ext
            openssl x509 -req -in $who.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
                -out $who.crt -days 2 -extfile $who.ext
        done
        [ "${VPN_KEY:-tls}" != static ] || openvpn --genkey secret static.key
    ) >"$W/pki.log" 2>&1
}

# nm_world_server_conf LINES: the server's configuration, with the caller's lines (pings,
# pushed options) added.
nm_world_server_conf() {
    if [ "${VPN_KEY:-tls}" = static ]; then
        cat >"$W/server.conf" <<EOF
dev tun
proto udp
local $SERVER_IP
port $SERVER_PORT
ifconfig 10.8.0.1 10.8.0.2
secret $W/pki/static.key
cipher AES-256-CBC
auth SHA256
$1
verb 3
EOF
        return
    fi
    cat >"$W/server.conf" <<EOF
mode server
tls-server
dev tun
topology subnet
proto udp
local $SERVER_IP
port $SERVER_PORT
ca $W/pki/ca.crt
cert $W/pki/server.crt
key $W/pki/server.key
dh none
server 10.8.0.0 255.255.255.0
$1
verb 3
EOF
}
server_listening() { ip netns exec $S ss -Huln "sport = :$SERVER_PORT" 2>/dev/null | grep -q .; }
server_start() {
    server_listening && return 0
    # What it says before its log is open (the static key's deprecation) goes to the log too.
    ip netns exec $S openvpn --config "$W/server.conf" --writepid "$W/server.pid" \
        --log-append "$W/server.log" --daemon >>"$W/server.log" 2>&1 || return 1
    wait_until 5000 server_listening
}
# Killed, not stopped: a server that dies says goodbye to nobody.
server_kill() {
    local pid
    pid=$(cat "$W/server.pid" 2>/dev/null) || return 1
    kill -KILL "$pid" 2>/dev/null
    wait_until 5000 not_alive "$pid"
}

# nm_world_start_nm AUTH: NetworkManager with its private system bus in the client namespace,
# auth-polkit=AUTH ("false" grants its rights to every user), until the lan profile is up.
# Exports DBUS_SYSTEM_BUS_ADDRESS; NetworkManager's pid is in $W/nm/nm.pid, its log $W/nm/nm.log.
nm_world_start_nm() {
    mkdir -p "$W/nm/dbus"
    cat >"$W/nm/NetworkManager.conf" <<EOF
[main]
plugins=keyfile
no-auto-default=*
auth-polkit=$1
dns=${NM_DNS:-none}
rc-manager=unmanaged
hostname-mode=none
systemd-resolved=${NM_RESOLVED:-false}
[logging]
level=INFO
[connectivity]
${NM_CONNECTIVITY:-enabled=false}
[keyfile]
unmanaged-devices=interface-name:lo
EOF
    local ipv6="method=disabled"
    [ -z "$LAN6_IP" ] || ipv6=$'method=manual\naddress1='"$LAN6_IP/64,$LAN6_GW"
    cat >"$W/nm/lan.nmconnection" <<EOF
[connection]
id=lan
type=ethernet
interface-name=${TAG}c0
autoconnect=true
[ipv4]
method=manual
address1=$LAN_IP/24,$LAN_GW
[ipv6]
$ipv6
EOF
    chmod 600 "$W/nm/lan.nmconnection"
    # Runs under 'ip netns exec', which already gives it a mount namespace of its own.
    cat >"$W/nm/start.sh" <<EOF
#!/bin/bash
set -e
# Read-only /sys: NetworkManager then manages devices without waiting for a udev that is not here.
mount -o remount,bind,ro /sys
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -p /run/dbus /run/NetworkManager /run/lock
# The bus socket lands in the world's folder, where an ordinary user reaches it too.
mount --bind "$W/nm/dbus" /run/dbus
mount -t tmpfs -o mode=755 tmpfs /var/lib/NetworkManager
mount -t tmpfs -o mode=700 tmpfs /etc/NetworkManager/system-connections
cp "$W/nm/lan.nmconnection" /etc/NetworkManager/system-connections/
[ ! -x "$W/nm/before-bus.sh" ] || "$W/nm/before-bus.sh"
bus=--system
[ ! -e "$W/nm/bus.xml" ] || bus=--config-file="$W/nm/bus.xml"
dbus-daemon "\$bus" --fork --print-pid >"$W/nm/dbus.pid"
[ ! -x "$W/nm/before-nm.sh" ] || "$W/nm/before-nm.sh"
NetworkManager --debug --config="$W/nm/NetworkManager.conf" --config-dir="$W/nm" \
    --system-config-dir="$W/nm" --pid-file=/run/NetworkManager/NetworkManager.pid \
    >"$W/nm/nm.log" 2>&1 &
echo \$! >"$W/nm/nm.pid"
EOF
    chmod +x "$W/nm/start.sh"
    ip netns exec $C "$W/nm/start.sh" || return 1
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$W/nm/dbus/system_bus_socket
    wait_until 10000 nm_running && wait_until 10000 lan_up
}
# nm_world_bus_conf FOLDER: the system bus's own configuration, with the policies in FOLDER too
# (the relative folder of the stock file made absolute).
nm_world_bus_conf() {
    mkdir -p "$W/nm"
    sed -e 's|<includedir>system.d</includedir>|<includedir>/usr/share/dbus-1/system.d</includedir>|' \
        -e "s|</busconfig>|  <includedir>$1</includedir>\n</busconfig>|" \
        /usr/share/dbus-1/system.conf >"$W/nm/bus.xml"
    grep -q "<includedir>$1</includedir>" "$W/nm/bus.xml"
}
nmc() { ip netns exec $C nmcli "$@"; }
nm_running() { nmc -t -f RUNNING general 2>/dev/null | grep -q running; }
lan_up() { nmc -t -f DEVICE,STATE device 2>/dev/null | grep -q "^${TAG}c0:connected$"; }

# nm_world_import_vpn ENTRY LINES: the VPN profile as a user imports it, with the caller's lines
# (pings) added; its file stays as $W/ENTRY.ovpn. SERVER_REMOTE names the server otherwise than
# by its address (a host name, as most providers' files do).
nm_world_import_vpn() {
    # "client" is a TLS client's: a static key pulls nothing.
    local keys="client
ca $W/pki/ca.crt
cert $W/pki/client.crt
key $W/pki/client.key
remote-cert-tls server"
    [ "${VPN_KEY:-tls}" != static ] || keys="ifconfig 10.8.0.2 10.8.0.1
secret $W/pki/static.key
cipher AES-256-CBC
auth SHA256"
    cat >"$W/$1.ovpn" <<EOF
dev tun
proto udp
remote ${SERVER_REMOTE:-$SERVER_IP} 1194
nobind
$keys
$2
verb 3
EOF
    nmc connection import type openvpn file "$W/$1.ovpn" >/dev/null
}

# nm_world_remove NS...: ends every process of the namespaces and deletes them.
nm_world_remove() {
    local ns p
    # A frozen NetworkManager must run again to hear TERM.
    for ns; do for p in $(ip netns pids $ns 2>/dev/null); do kill -CONT "$p" 2>/dev/null; kill -TERM "$p" 2>/dev/null; done; done
    for _ in $(seq 1 30); do
        p=
        for ns; do p+=$(ip netns pids $ns 2>/dev/null); done
        [ -z "$p" ] && break
        sleep 0.1
    done
    for ns; do for p in $(ip netns pids $ns 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done; done
    sleep 0.2
    for ns; do ip netns del $ns 2>/dev/null; done
}
