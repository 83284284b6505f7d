#!/usr/bin/env bash
# One world of the lab: four network namespaces of this run's own and the real program in one of
# them, configured only through the files a user leaves beside it.
#
#   client  the user's computer: a private system bus and NetworkManager (the "lan" profile gives
#           it 10.77.0.2/24 and 2001:db8:77::2/64 with the box as gateway), the imported VPN
#           profile, a virtual screen, a session bus, DurEravoduv and the managed helper
#   box     the internet box: routes between the client, the VPN server and the internet host; the
#           capture runs here and sees every datagram of the helper that leaves the client in the
#           clear
#   server  OpenVPN on 10.78.0.2:1194, tunnel network 10.8.0.0/24
#   inet    a host "on the internet", 10.99.0.2 and 2001:db8:99::2, the helpers' target
#
# The program runs as an ordinary user (uid 65534) with an empty capability bounding set, as a
# desktop session starts it; its rights are NetworkManager's (auth-polkit=false grants them to
# everybody) and the ICMP datagram socket (ping_group_range opened in the client namespace, as
# the distributions and our setup do). Beside the managed helper a second one that the program
# does not manage stands for every other program of the computer.
#
# Usage: world.sh MODE PROGRAM HELPER CAPTURE OUT TAG
#   MODE  excl      exclusive mode, a VPN profile tuned to drop its tunnel (ping 1, ping-exit 3)
#         open      no exclusive mode, the tuned profile, the card moved in after the tunnel
#         ordinary  exclusive mode, an ordinary profile (no ping/ping-exit on the client, the
#                   server pushing keepalive 10 60): the tunnel device outlives a dead server
#         block     exclusive mode that also blocks the internet while the VPN is away
#         refuse    NetworkManager refuses every user but root: the program must refuse to run
#       The line worlds: exclusive mode, the ordinary profile, the server alive for a long watch
#       before it is killed a few times:
#         far       a relay in front of the server holds every datagram 150 ± 50 ms each way
#         lossy     a relay in front of the server loses 10 % of the datagrams each way
#         busy      the managed helper also uploads in bulk through the tunnel, and the box
#                   shapes the computer's uplink to 2 Mbit/s with up to 1.5 s of queue
#       The outage worlds: exclusive mode, the ordinary profile, outages one after the other:
#         awayN     the server away for N seconds and up to 4 s more (killed, started again)
#         linkN     the box's link to the computer down for N (to N + 4) seconds, then up again
#       The same with a tunnel that comes up without its server, as WireGuard's does: OpenVPN
#       with a static key (NetworkManager activates it at once, server or none):
#         staticN   the server away for N seconds and up to 4 s more (killed, started again)
#         staticfirst  the server already dead when the program starts, started 30 s after it
#       A suffix "-K" (away120-2) makes a replica of a world, so that outages can share out
#       over worlds that run side by side.
#   OUT receives this world's figures ("name value" lines), its checks ("PASS|FAIL what" lines)
#   and its logs; TAG prefixes every namespace and link, so that parallel runs never meet.
# The relay (labrelay) and the upload's sink (labsink) are taken from beside HELPER.
# Environment: LAB_CYCLES (drops in a row, 20), LAB_QUIET_S (quiet watching, 90), LAB_LINE_S (the
# line worlds' watch of a live server, 180), LAB_LINE_KILLS (server kills after it, 5),
# LAB_OUTAGES (outages per outage world: 5, or 2 when they last over a minute); LAB_EXPLORE=1
# builds the world, starts the program and waits for a file "stop" in the world's folder;
# LAB_LINK_MOVED_IN=1 gives the client's card an interface index above the tunnel's in every
# world (the open world always has it).
# Exit: 0 every check passed, 1 a check failed or the world could not be built.
# One compound command, read whole before it runs: an edit of this file during a run cannot
# derail the run.
{
set -u
MODE=$1 PROGRAM=$2 HELPER=$3 CAPTURE=$4 OUT=$5 TAG=$6
CYCLES=${LAB_CYCLES:-20}
QUIET_S=${LAB_QUIET_S:-90}
LINE_S=${LAB_LINE_S:-180}
LINE_KILLS=${LAB_LINE_KILLS:-5}
HERE=$(cd "$(dirname "$0")" && pwd)
RELAY=$(dirname "$HELPER")/labrelay SINK=$(dirname "$HELPER")/labsink
source "$HERE/lablib.sh"
source "$HERE/nm_world.sh"

C=${TAG}c B=${TAG}b S=${TAG}s I=${TAG}i
LAN_GW=10.77.0.1 LAN_IP=10.77.0.2 SERVER_IP=10.78.0.2 INET_IP=10.99.0.2
LAN6_GW=2001:db8:77::1 LAN6_IP=2001:db8:77::2 INET6_IP=2001:db8:99::2
ENTRY=labvpn
# What the mode makes of the world. A replica ("-K") is the world it copies.
KIND=${MODE%%-*}
EXCLUSIVE=1 BLOCKING=0 PROFILE=tuned AUTH=false MOVED_IN=${LAB_LINK_MOVED_IN:-}
SCENARIOS=drops LINE= UPLINK= UPLINK_KBIT= OUTAGE= OUTAGE_S=0 FIRST_AWAY_S=0 VPN_KEY=tls
case $KIND in
    excl) ;;
    open) EXCLUSIVE=0 MOVED_IN=1 ;;
    ordinary) PROFILE=ordinary ;;
    block) BLOCKING=1 ;;
    refuse) AUTH=root-only SCENARIOS=refusal ;;
    # From Europe to Asia, or a mobile line: a round trip of 300 ± 100 ms.
    far) PROFILE=ordinary SCENARIOS=line LINE="--up-delay 150 --up-spread 50 --down-delay 150 --down-spread 50" ;;
    # A poor radio link: one datagram in ten lost each way, a few milliseconds of delay.
    lossy) PROFILE=ordinary SCENARIOS=line LINE="--up-loss 0.1 --down-loss 0.1 --up-delay 5 --up-spread 3 --down-delay 5 --down-spread 3" ;;
    # A home uplink as DSL has it, filled by the file-sharing client itself.
    busy) PROFILE=ordinary SCENARIOS=line UPLINK_KBIT=2000 UPLINK="rate 2000kbit burst 16kb latency 1500ms" ;;
    away[0-9]*) PROFILE=ordinary SCENARIOS=outages OUTAGE=server OUTAGE_S=${KIND#away} ;;
    link[0-9]*) PROFILE=ordinary SCENARIOS=outages OUTAGE=link OUTAGE_S=${KIND#link} ;;
    static[0-9]*) PROFILE=static VPN_KEY=static SCENARIOS=outages OUTAGE=server OUTAGE_S=${KIND#static} ;;
    staticfirst) PROFILE=static VPN_KEY=static SCENARIOS=outages OUTAGE=server FIRST_AWAY_S=30 ;;
    *) echo "world.sh: unknown mode $MODE" >&2; exit 1 ;;
esac
# Outages over a minute are few in the short form: their replicas run side by side.
OUTAGES=${LAB_OUTAGES:-$([ "$OUTAGE_S" -gt 60 ] && echo 2 || echo 5)}
# The server listens behind the relay when a line is played in front of it.
[ -n "$LINE" ] && SERVER_PORT=1195
# The desktop user: the program, both helpers and the session bus run as this account.
USER_ID=65534
W=$(mktemp -d /tmp/vt-lab-$MODE.XXXXXX)
chmod 755 "$W"  # the helper runs as an ordinary user and must reach its folder
source "$HERE/desktop.sh"
mkdir -p "$OUT"
: >"$OUT/figures" && : >"$OUT/checks"
T0=$(now_ns)

cleanup() {
    local f
    # Nothing may interrupt the clean-up, not even a reader of the output that went away.
    trap '' INT TERM PIPE
    nm_world_remove $C $B $S $I
    desktop_remove
    # What explains a failure stays; the capture itself is summed up in the figures, and kept
    # only when a check failed.
    for f in program.out nm/nm.log server.log events.log pinger/starts.log cycles cycles-after tunnel_ends attempts away_cpu relay.stats sink.stats; do
        [ -e "$W/$f" ] && cp "$W/$f" "$OUT/" 2>/dev/null
    done
    grep -q '^FAIL' "$OUT/checks" 2>/dev/null && [ -e "$W/box.cap" ] && gzip -c "$W/box.cap" >"$OUT/box.cap.gz"
    [ -e "$PROG/Déconnexions.log" ] && iconv -f CP1252 -t UTF-8 "$PROG/Déconnexions.log" >"$OUT/Déconnexions.log"
    rm -rf "$W"
    say "cleaned up; namespaces of this world left: $(ip netns list | grep -c "^$TAG" || true)"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# ------------------------------------------------------------------------------ the topology
ip netns add $C && ip netns add $B && ip netns add $S && ip netns add $I || die "namespaces"
# A link moved in from outside keeps its index from there, above the tunnel's, and the program's
# choice of the VPN address, the address of the highest index, would then fall on the card:
# LAB_LINK_MOVED_IN=1 builds the client that way.
nm_world_links || die "links"
ip link add ${TAG}b2 netns $B type veth peer name ${TAG}i0 netns $I || die "links"
ip -n $I link set lo up
# The distributions' default (and what our setup installs): every group may open ICMP datagram
# sockets. A fresh namespace starts from the kernel's "1 0", nobody.
ip netns exec $C sysctl -qw net.ipv4.ping_group_range="0 2147483647"
# A desktop's TCP fills whatever queue a line has: the distributions ship cubic. This machine's
# own default (bbr) paces itself below the queue, and a namespace may only pick what the machine
# allows it, so the computer gets reno, which fills queues as cubic does.
ip netns exec $C sysctl -qw net.ipv4.tcp_congestion_control=reno 2>/dev/null
ip -n $B addr add 10.99.0.1/24 dev ${TAG}b2
ip -n $B addr add 2001:db8:99::1/64 dev ${TAG}b2 nodad
ip -n $B link set ${TAG}b2 up
ip netns exec $B sysctl -qw net.ipv6.conf.all.forwarding=1
ip -n $B route add 10.8.0.0/24 via $SERVER_IP  # answers to tunnelled traffic go back through the server
ip netns exec $S sysctl -qw net.ipv4.ip_forward=1
ip -n $I addr add $INET_IP/24 dev ${TAG}i0 && ip -n $I addr add $INET6_IP/64 dev ${TAG}i0 nodad
ip -n $I link set ${TAG}i0 up
ip -n $I route add default via 10.99.0.1 && ip -n $I -6 route add default via 2001:db8:99::1
# The box's side of the client link is where the clear traffic of the client shows.
CLEAR_IF=${TAG}b0 TUNNELLED_IF=${TAG}b1

# ------------------------------------------------------------------------------ certificates
mkdir -p "$W/pinger" "$W/free"
chmod 777 "$W/pinger" "$W/free"
nm_world_pki || die "certificates: $(tail -3 "$W/pki.log")"

# ------------------------------------------------------------------------------ the VPN server
# Tuned: no keepalive, which would push ping-restart over the client's ping-exit. Ordinary: the
# keepalive most server guides give. Static: nothing, as a WireGuard peer says nothing of a
# server that went.
if [ "$PROFILE" = tuned ]; then
    SERVER_PING=$'ping 1\nping-restart 10'
elif [ "$PROFILE" = static ]; then
    SERVER_PING=
else
    SERVER_PING='keepalive 10 60'
fi
nm_world_server_conf "$SERVER_PING"
server_start || die "the OpenVPN server does not listen"
# The line lives in the server's namespace and outlives every kill of the server behind it.
if [ -n "$LINE" ]; then
    ip netns exec $S "$RELAY" --listen $SERVER_IP:1194 --to $SERVER_IP:$SERVER_PORT $LINE \
        --stats "$W/relay.stats" >"$W/relay.log" 2>&1 &
    wait_until 5000 test -s "$W/relay.stats" || die "the line's relay does not run"
fi
# The home uplink: what the computer sends out through the box toward the internet (to the VPN
# server) is shaped. What goes between the server and the internet host crosses the box too in
# this world but is not the home's: it passes unshaped.
if [ -n "$UPLINK" ]; then
    tc -n $B qdisc add dev ${TAG}b1 root handle 1: htb default 20 &&
        tc -n $B class add dev ${TAG}b1 parent 1: classid 1:10 htb rate 1gbit quantum 60000 &&
        tc -n $B class add dev ${TAG}b1 parent 1: classid 1:20 htb rate 1gbit quantum 60000 &&
        tc -n $B qdisc add dev ${TAG}b1 parent 1:10 handle 10: tbf $UPLINK &&
        tc -n $B filter add dev ${TAG}b1 parent 1: protocol ip prio 1 u32 match ip src 10.77.0.0/24 flowid 1:10 \
            2>/dev/null || die "the uplink's shaper"
    ip netns exec $I "$SINK" $INET_IP:40001 --stats "$W/sink.stats" >"$W/sink.log" 2>&1 &
fi

# ------------------------------------------------------------------------------ NetworkManager
nm_world_start_nm "$AUTH" || die "NetworkManager does not start, answer or bring the lan up"

# The phone book: the VPN profile as a user imports it. The tuned one's ping-exit makes the tunnel
# device and its address go away when the server falls silent; the ordinary one keeps them.
CLIENT_PING=
[ "$PROFILE" = tuned ] && CLIENT_PING=$'ping 1\nping-exit 3'
nm_world_import_vpn "$ENTRY" "$CLIENT_PING" || die "VPN profile import"
say "world built: NetworkManager up, phone book: $(nmc -t -f NAME,TYPE connection show | tr '\n' ' ')"

# ------------------------------------------------------------------------------ the desktop
# A virtual screen and a session bus inside the client namespace, as a desktop session has them.
desktop_start || die "Xvfb or the session bus did not start"

# ------------------------------------------------------------------------------ the program folder
APPS=$W/apps
mkdir -p "$APPS" "$W/freeapp"
chmod 755 "$APPS" "$W/freeapp"
program_folder "$PROGRAM" || die "the program or the language files beside $PROGRAM"
# The worlds share one process table and one user: each world's helper has a name of its own.
HELPER_NAME=labpinger-$TAG
cp "$HELPER" "$APPS/$HELPER_NAME"
cat >"$APPS/labpinger.conf" <<EOF
target4=$INET_IP
target6=$INET6_IP
port=40000
mode=$MODE
state=$W/pinger
EOF
[ -n "$UPLINK" ] && echo "upload=$INET_IP:40001" >>"$APPS/labpinger.conf"
chmod 644 "$APPS/labpinger.conf"
# The helper nobody manages: the same datagrams, marked "free", from a name the program never
# matches.
FREE_NAME=labfree-$TAG
cp "$HELPER" "$W/freeapp/$FREE_NAME"
sed -e "s|^mode=.*|mode=free|" -e "s|^state=.*|state=$W/free|" -e "/^upload=/d" "$APPS/labpinger.conf" \
    >"$W/freeapp/labpinger.conf"
chmod 644 "$W/freeapp/labpinger.conf"
# Automatic start that starts the managed programs, the exclusive mode as chosen, the
# disconnection log on, one managed program.
program_settings $EXCLUSIVE $BLOCKING $LAN_GW "$APPS/$HELPER_NAME" || die "settings file"

# ------------------------------------------------------------------------------ observers
# Every change of the client's links, addresses and routes, time-stamped.
ip -n $C -ts -o monitor link address route >"$W/events.log" 2>&1 &
# Every datagram of the helper that reaches the box, in the clear or out of the server.
CAPTURE_ARGS=()
# The outage worlds see the client's attempts to reach its server.
[ "$SCENARIOS" = outages ] && CAPTURE_ARGS=(--vpn-port 1194)
ip netns exec $B "$CAPTURE" "${CAPTURE_ARGS[@]}" >"$W/box.cap" 2>"$W/box.err" &
wait_until 5000 grep -q READY "$W/box.cap" || die "the capture at the box did not start"

# ------------------------------------------------------------------------------ the program
# The other program of the computer talks from the start, whatever the VPN does.
if [ "$SCENARIOS" != refusal ]; then
    ip netns exec $C setpriv --reuid $USER_ID --regid $USER_ID --clear-groups --bounding-set=-all \
        --no-new-privs "$W/freeapp/$FREE_NAME" >/dev/null 2>&1 &
fi
find "$PROG" "$W/home" -type f -exec sha256sum {} + 2>/dev/null | sort >"$W/files-before"
# The first start without a server: it dies before the program comes.
[ "$FIRST_AWAY_S" = 0 ] || server_kill || die "the server did not die before the program's start"
program_start
T_PROGRAM=$(now_ns)
say "program started (pid $APP, display $DISPLAY)"

source "$HERE/scenarios.sh"
if [ -n "${LAB_EXPLORE:-}" ]; then
    # For a look by hand: the world stays until the file "stop" appears in it.
    say "exploring: world in $W, client namespace $C, DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SYSTEM_BUS_ADDRESS"
    while [ ! -e "$W/stop" ]; do nap 1; done
    exit 0
fi
case $SCENARIOS in
    refusal) run_refusal ;;
    line) run_line ;;
    outages) run_outages ;;
    *) run_scenarios ;;
esac
status=$?
exit $status
}
