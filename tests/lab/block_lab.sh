#!/usr/bin/env bash
# The block of exclusive mode against a real NetworkManager, one world per case, side by side.
# Each world is the lab's NetworkManager world (nm_world.sh) with IPv6 on the box, NetworkManager
# managing resolv.conf as a Debian desktop does (dns=default), the box's resolver on the LAN (IPv4
# and IPv6) and the VPN pushing its own (10.8.0.1). In the client namespace, as the ordinary user:
# labblock making the program's switches, a labpinger marked "free" that nobody manages sending a
# datagram every 10 ms over IPv4 and IPv6 to a host beyond the box, and labdns.py looking a name up
# every 0.3 s. labcapture at the box sees every datagram that leaves the computer in the clear;
# labdns.py at the box and the server counts the names that reach each resolver.
#
# A case: the VPN up, the box closed (close); the server killed; the drop's keep; what the case
# does to the box, to NetworkManager or to labblock; the redials (keep, dial on the box's device)
# every few seconds until the server is back; close again; then Stop (open), after which the block
# and everything it changed must be gone. Counted from the kill to the VPN back: datagrams outside
# the tunnel by family, and the milliseconds in which a route through the box would carry them.
#
# Usage: block_lab.sh LABBLOCK LABPINGER LABCAPTURE RESULTS   exit 0 passed, 1 failed, 77 skipped
# Cases: steady (the outage alone), link2/link10/link60 (the box's link away that long), otherbox
# (another box connection activated), nmrestart, killed (labblock killed, then the link away 10 s;
# the next run finds the block), reactivate (VPN up, the box's connection activated again),
# dnssilent (the VPN's resolver does not answer), dnsnone (the VPN pushes no resolver).
# Knobs: BLOCK_CASES (all), BLOCK_OUTAGE_S (12).
set -u
LABBLOCK=${1:?usage: block_lab.sh LABBLOCK LABPINGER LABCAPTURE RESULTS}
PINGER=${2:?} CAPTURE=${3:?} RESULTS=${4:?}
HERE=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces and NetworkManager"
for tool in ip nmcli NetworkManager dbus-daemon openvpn openssl ss setpriv nsenter python3; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /usr/lib/NetworkManager/VPN/nm-openvpn-service.name ] || skip "network-manager-openvpn is not installed"
# The tool runs as the ordinary user straight from the build folder.
setpriv --reuid 65534 --regid 65534 --clear-groups test -x "$1" ||
    skip "the ordinary user (uid 65534) cannot reach $1: a folder above it is private"

: "${BLOCK_CASES:=steady link2 link10 link60 otherbox nmrestart killed reactivate dnssilent dnsnone}"
: "${BLOCK_OUTAGE_S:=12}"
rm -rf "$RESULTS"
mkdir -p "$RESULTS"
chmod 755 "$RESULTS"
USER_ID=65534

source "$HERE/lablib.sh"
source "$HERE/nm_world.sh"

# world CASE N: builds world N, runs CASE in it, removes it. Results in $RESULTS/CASE.
world() {
    MODE=$1
    local n=$2
    OUT=$RESULTS/$MODE
    mkdir -p "$OUT"
    chmod 755 "$OUT"
    T0=$(now_ns)
    TAG=vk$$$n
    C=${TAG}c B=${TAG}b S=${TAG}s
    W=$OUT/w
    mkdir -p "$W"
    chmod 755 "$W"
    BG=()
    trap 'kill ${BG[*]} 2>/dev/null; nm_world_remove $C $B $S; rm -rf /etc/netns/$C' EXIT
    ip netns add $C || die "namespaces cannot be made"
    ip netns add $B && ip netns add $S || die "namespaces"
    # What every program of the client reads as its resolv.conf (ip netns exec binds it).
    mkdir -p /etc/netns/$C
    : >/etc/netns/$C/resolv.conf
    chmod 644 /etc/netns/$C/resolv.conf

    LAN6_GW=fd00:77::1 LAN6_IP=fd00:77::2
    nm_world_links || die "links"
    ip netns exec $C sysctl -qw net.ipv6.conf.${TAG}c0.accept_dad=0
    ip netns exec $C sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    ip -n $B addr add fd00:78::1/64 dev ${TAG}b1 nodad
    ip netns exec $B sysctl -qw net.ipv6.conf.all.forwarding=1
    ip -n $S addr add fd00:78::2/64 dev ${TAG}s0 nodad
    ip -n $S route add default via fd00:78::1
    # The host beyond the box that the free helper talks to.
    ip -n $B addr add 10.99.0.2/32 dev lo
    ip -n $B addr add fd00:99::2/128 dev lo
    nm_world_pki || die "certificates"
    local push=$'push "dhcp-option DNS 10.8.0.1"\n'
    [ "$MODE" = dnsnone ] && push=
    nm_world_server_conf "${push}"$'duplicate-cn\nping 1\nping-restart 10'
    # A first start now and then finds its bus not yet answering.
    nm_world_start_nm false || { nm_stop; nm_again; } || die "NetworkManager did not start"
    # As a desktop has it: NetworkManager writes its resolv.conf, the box's profile has the box's
    # resolvers of both families.
    nm_stop
    sed -i 's/^dns=none/dns=default/' "$W/nm/NetworkManager.conf"
    nm_again || die "NetworkManager did not start again"
    nmc connection modify lan ipv4.dns $LAN_GW ipv6.dns $LAN6_GW >/dev/null
    nmc connection up id lan >/dev/null || die "lan"
    nm_world_import_vpn labvpn $'ping 1\nping-exit 3' || die "import"
    server_start || die "server"

    resolv_copy &
    BG+=($!)
    ip netns exec $B python3 "$HERE/labdns.py" serve "$W/dns-box.log" $LAN_GW $LAN6_GW &
    local mute=
    [ "$MODE" = dnssilent ] && mute=--mute
    ip netns exec $S python3 "$HERE/labdns.py" serve "$W/dns-vpn.log" $mute 0.0.0.0 &
    ip netns exec $B "$CAPTURE" >"$W/capture.txt" &
    wait_until 5000 grep -q READY "$W/capture.txt" || die "capture"
    mkdir -p "$W/free" && cp "$PINGER" "$W/free/labfree-$TAG"
    printf 'target4=10.99.0.2\ntarget6=fd00:99::2\nport=40000\nmode=free\nstate=%s\n' "$W/free" \
        >"$W/free/labpinger.conf"
    chown -R $USER_ID "$W/free"
    as_user "$W/free/labfree-$TAG" &
    # A C library that gives up on a silent resolver after 1 s, as the figures' unit.
    as_user env RES_OPTIONS="timeout:1 attempts:1" python3 "$HERE/labdns.py" ask \
        "$W/free/ask.log" www.lab.example &
    sampler &
    BG+=($!)
    lb_start

    say "world up"
    run_case
    local rc=$?
    echo "$MODE rc=$rc" >>"$OUT/done"
    exit $rc
}

as_user() { ip netns exec $C setpriv --reuid $USER_ID --regid $USER_ID --clear-groups "$@"; }
nm_pid() { cat "$W/nm/nm.pid"; }
nm_stop() {
    local p
    p=$(nm_pid)
    kill -TERM "$p" 2>/dev/null
    wait_until 5000 not_alive "$p" || kill -KILL "$p"
}
# NetworkManager again, in the mount namespace of the first (its bus still runs there).
nm_again() {
    cat >"$W/nm/again.sh" <<EOF
#!/bin/bash
NetworkManager --debug --config="$W/nm/NetworkManager.conf" --config-dir="$W/nm" \
    --system-config-dir="$W/nm" --pid-file=/run/NetworkManager/NetworkManager.pid \
    >>"$W/nm/nm.log" 2>&1 &
echo \$! >"$W/nm/nm.pid"
EOF
    chmod +x "$W/nm/again.sh"
    nsenter -t "$(cat "$W/nm/dbus.pid")" -m -n "$W/nm/again.sh"
    wait_until 10000 nm_running && wait_until 10000 lan_up
}
# NetworkManager's resolv.conf, copied in place into the one the client's programs read.
resolv_copy() {
    local src=/proc/$(cat "$W/nm/dbus.pid")/root/run/NetworkManager/resolv.conf last= now
    while :; do
        now=$(<"$src") 2>/dev/null || now=
        if [ "$now" != "$last" ]; then
            printf '%s\n' "$now" >/etc/netns/$C/resolv.conf
            echo "$(now_ns) $(grep -o '^nameserver .*' <<<"$now" | tr '\n' ' ')" >>"$W/resolv.log"
            last=$now
        fi
        nap 0.05
    done
}
# Every 100 ms: would a datagram to the host beyond the box go out through the box's card? And
# has the box's device a default route of its own at all (the block must beat it, not wait it out)?
sampler() {
    local v4 v6 d4 d6
    while :; do
        v4=$(ip -n $C -4 route get 10.99.0.2 2>/dev/null)
        v6=$(ip -n $C -6 route get fd00:99::2 2>/dev/null)
        d4=$(ip -n $C -4 route show default dev ${TAG}c0 2>/dev/null)
        d6=$(ip -n $C -6 route show default dev ${TAG}c0 2>/dev/null)
        echo "$(now_ns) $([[ $v4 == *"dev ${TAG}c0 "* ]] && echo 1 || echo 0) $([[ $v6 == *"dev ${TAG}c0 "* ]] && echo 1 || echo 0) $([ -n "$d4" ] && echo 1 || echo 0) $([ -n "$d6" ] && echo 1 || echo 0)" >>"$W/usable.log"
        nap 0.1
    done
}

# labblock, as the ordinary user, on a pair of pipes; lb COMMAND prints its answer.
lb_start() {
    rm -f "$W/lb.in" "$W/lb.out"
    mkfifo "$W/lb.in" "$W/lb.out"
    as_user "$LABBLOCK" <"$W/lb.in" >"$W/lb.out" 2>>"$W/lb.err" &
    LB_PID=$!
    exec {LB_W}>"$W/lb.in" {LB_R}<"$W/lb.out"
}
lb() {
    local answer
    echo "$*" >&$LB_W
    read -r -t 60 -u $LB_R answer || answer="failed - no answer"
    echo "$(now_ns) $* -> $answer" >>"$W/lb.log"
    echo "$answer"
}
lb_kill() {
    # The program's own process, not the setpriv before it: the first child of ours that runs it.
    local p
    for p in $(ip netns pids $C); do
        [ "$(readlink /proc/$p/exe 2>/dev/null)" = "$(readlink -f "$LABBLOCK")" ] && kill -KILL "$p"
    done
    exec {LB_W}>&- {LB_R}<&-
    wait $LB_PID 2>/dev/null
}

vpn_active() { nmc -t -f NAME,TYPE,STATE connection show --active 2>/dev/null | grep -q '^labvpn:vpn:activated$'; }
vpn_gone() { ! vpn_active; }
box_link() { ip -n $B link set ${TAG}b0 "$1"; }

# count_out FROM TO FAMILY: free datagrams that reached the box in the clear in [FROM, TO].
count_out() {
    awk -v a="$1" -v b="$2" -v f="$3" -v dev="${TAG}b0" \
        '$1=="U" && $3==dev && $6=="free" && $9==f && $2>=a && $2<=b {n++} END {print n+0}' \
        "$W/capture.txt"
}
# usable_ms FROM TO COLUMN: samples in [FROM, TO] where a route through the box would carry
# the datagram, times the 100 ms each stands for.
usable_ms() {
    awk -v a="$1" -v b="$2" -v c="$3" '$1>=a && $1<=b && $c==1 {n++} END {print n*100}' "$W/usable.log"
}
# queries LOG FROM TO: names that reached that resolver in [FROM, TO].
queries() { awk -v a="$2" -v b="$3" '$1>=a && $1<=b {n++} END {print n+0}' "$1" 2>/dev/null || echo 0; }
# lookups FROM TO: "ok/all median-ms" of the free program's lookups in [FROM, TO].
lookups() {
    awk -v a="$1" -v b="$2" '$1>=a && $1<=b {n++; if ($2=="ok") {k++; print $3 > "/dev/stderr"}} END {printf "%d/%d", k, n}' \
        "$W/free/ask.log" 2>"$W/ms.tmp"
    echo " $(percentile 50 <"$W/ms.tmp")ms"
}

row() { echo "$*" >>"$OUT/rows"; }

# nothing_out FROM TO [NAMES_FROM [ROUTES_FROM]]: no datagram in the clear, no usable route
# through the box (from ROUTES_FROM on, when given), no name at the box's resolver (from
# NAMES_FROM on, when given).
nothing_out() {
    check "no IPv4 datagram in the clear" test "$(count_out $1 $2 4)" = 0
    check "no IPv6 datagram in the clear" test "$(count_out $1 $2 6)" = 0
    check "no usable IPv4 route through the box" test "$(usable_ms ${4:-$1} $2 2)" = 0
    check "no usable IPv6 route through the box" test "$(usable_ms ${4:-$1} $2 3)" = 0
    check "no name at the box's resolver" test "$(queries "$W/dns-box.log" ${3:-$1} $2)" = 0
}

# The redials of a blocked outage until the VPN is back or the deadline (ns) passes; the time
# of the good one's report is left in BACK, its duration in REDIAL_MS.
redial_until_back() {
    local deadline=$1 answer
    BACK=0 REDIAL_MS=-
    while [ "$(now_ns)" -lt "$deadline" ]; do
        lb keep $LAN_GW $SERVER_IP fd00:78::2 >/dev/null
        answer=$(lb dial labvpn ${TAG}c0)
        if [[ $answer == ok* ]]; then
            BACK=$(now_ns)
            REDIAL_MS=$(awk '{print $2}' <<<"$answer")
            return 0
        fi
        nap 0.5
    done
    return 1
}

# Stop, and everything the block changed must be gone.
check_lifted() {
    lb open $LAN_GW ${TAG}c0 >/dev/null
    check "no block connection left" bash -c "! ip netns exec $C nmcli -t -f NAME connection show | grep -q blocage"
    check "the block's bridge went, and its routes" bash -c "[ -z \"\$(ip -n $C link show | grep vtblock)\" ]"
    check "the box's IPv4 default route is back" wait_until 5000 bash -c "ip -n $C -4 route show default | grep -q 'via $LAN_GW dev ${TAG}c0'"
    check "the box's IPv6 default route is back" wait_until 5000 bash -c "ip -n $C -6 route show default | grep -q 'via $LAN6_GW dev ${TAG}c0'"
    check "the box's resolvers are back" wait_until 5000 bash -c "grep -q 'nameserver $LAN_GW' /etc/netns/$C/resolv.conf"
}

run_case() {
    local up settled t drop back end answer
    server_start
    nmc --wait 30 connection up id labvpn >/dev/null || die "first dial"
    # Open mode, VPN up: today's lookups, for the comparison.
    up=$(now_ns)
    nap 5
    row "lookups-open $(lookups $up $(now_ns)) box=$(queries "$W/dns-box.log" $up $(now_ns)) vpn=$(queries "$W/dns-vpn.log" $up $(now_ns))"
    answer=$(lb close $LAN_GW)
    [[ $answer == ok* ]] || die "close: $answer"
    up=$(now_ns)
    # A lookup begun before the switch read the resolvers of before: it may still fall back once
    # its first resolver's time-out (1 s) has passed. Names are counted from then on.
    settled=$((up + 1100000000))
    if [ "$MODE" = reactivate ]; then
        # Exclusive mode, VPN up: the box's connection activated again, as after its link was
        # away longer than its carrier wait; nobody reacts for 8 s.
        nap 2
        t=$(now_ns)
        nmc connection up id lan >/dev/null
        nap 8
        end=$(now_ns)
        nothing_out $t $end
        row "after window=$(((end - t) / 1000000))ms out4=$(count_out $t $end 4) out6=$(count_out $t $end 6) usable4=$(usable_ms $t $end 2) usable6=$(usable_ms $t $end 3) box-default4=$(usable_ms $t $end 4) box-default6=$(usable_ms $t $end 5) box-queries=$(queries "$W/dns-box.log" $t $end)"
        check_lifted
        return 0
    fi
    nap 10
    end=$(now_ns)
    # Datagrams count from the switch on; the routes from a moment after it, while the kernel
    # settles the bridge's IPv6 route (one 100 ms look right after the switch could still find
    # the box's).
    nothing_out $up $end $settled $((up + 300000000))
    row "vpn-up out4=$(count_out $up $end 4) out6=$(count_out $up $end 6) lookups-exclusive $(lookups $settled $end) box=$(queries "$W/dns-box.log" $settled $end) vpn=$(queries "$W/dns-vpn.log" $settled $end)"
    if [ "$MODE" = dnssilent ] || [ "$MODE" = dnsnone ]; then
        check_lifted
        return 0
    fi

    # The drop.
    drop=$(now_ns)
    server_kill
    wait_until 15000 vpn_gone || die "the VPN did not drop"
    lb keep $LAN_GW $SERVER_IP fd00:78::2 >/dev/null
    case $MODE in
        link2 | link10 | link60)
            nap 1
            box_link down
            nap ${MODE#link}
            box_link up ;;
        otherbox)
            nap 1
            nmc connection add type ethernet ifname ${TAG}c0 con-name lan2 autoconnect no \
                ipv4.method manual ipv4.addresses $LAN_IP/24 ipv4.gateway $LAN_GW ipv4.dns $LAN_GW \
                ipv6.method manual ipv6.addresses $LAN6_IP/64 ipv6.gateway $LAN6_GW ipv6.dns $LAN6_GW >/dev/null
            nmc connection up id lan2 >/dev/null ;;
        nmrestart)
            nap 1
            nm_stop
            nap 3
            nm_again || die "NetworkManager did not come back" ;;
        killed)
            nap 1
            lb_kill
            box_link down
            nap 10
            box_link up
            t=$(now_ns)
            nap 8
            end=$(now_ns)
            nothing_out $drop $end
            row "outage window=$(((end - drop) / 1000000))ms out4=$(count_out $drop $end 4) out6=$(count_out $drop $end 6) usable4=$(usable_ms $drop $end 2) usable6=$(usable_ms $drop $end 3) box-default4=$(usable_ms $drop $end 4) box-default6=$(usable_ms $drop $end 5) box-queries=$(queries "$W/dns-box.log" $drop $end) lookups $(lookups $drop $end)"
            # The next run: it finds the block; the settings still block, so it stays until
            # the first Start, which lifts it as it gives the box its routes back.
            lb_start
            answer=$(lb present)
            check "the next start finds the block" test "$answer" != "${answer% yes}"
            check_lifted
            return 0 ;;
    esac
    nap 1
    # The outage lasts BLOCK_OUTAGE_S from the drop, then the server is back.
    while [ $(ms_since $drop) -lt $((BLOCK_OUTAGE_S * 1000)) ]; do
        lb keep $LAN_GW $SERVER_IP fd00:78::2 >/dev/null
        lb dial labvpn ${TAG}c0 >/dev/null
        nap 1
    done
    server_start
    redial_until_back $(($(now_ns) + 40000000000)) || die "the VPN did not come back"
    lb close $LAN_GW >/dev/null
    nothing_out $drop $BACK
    row "outage window=$(((BACK - drop) / 1000000))ms out4=$(count_out $drop $BACK 4) out6=$(count_out $drop $BACK 6) usable4=$(usable_ms $drop $BACK 2) usable6=$(usable_ms $drop $BACK 3) box-default4=$(usable_ms $drop $BACK 4) box-default6=$(usable_ms $drop $BACK 5) box-queries=$(queries "$W/dns-box.log" $drop $BACK) lookups $(lookups $drop $BACK) redial=${REDIAL_MS}ms"
    check "the VPN is back" vpn_active
    check_lifted
}

i=0
pids=()
for c in $BLOCK_CASES; do
    i=$((i + 1))
    (world "$c" $i) >"$RESULTS/$c.log" 2>&1 &
    pids+=($!)
done
trap 'for p in "${pids[@]}"; do kill -TERM $p 2>/dev/null; done' INT TERM
for p in "${pids[@]}"; do wait $p; done

failed=0
{
    printf '%-11s %s\n' case "figures (from the drop to the VPN back; datagrams of the free helper that reached the box in the clear)"
    for c in $BLOCK_CASES; do
        [ -f "$RESULTS/$c/rows" ] || { printf '%-11s %s\n' "$c" "no figures"; continue; }
        while read -r line; do printf '%-11s %s\n' "$c" "$line"; done <"$RESULTS/$c/rows"
    done
    echo
    cat "$RESULTS"/*/checks 2>/dev/null | sort | uniq -c
} | tee "$RESULTS/table.txt"
grep -q FAIL "$RESULTS"/*/checks 2>/dev/null && failed=1
for c in $BLOCK_CASES; do [ -f "$RESULTS/$c/rows" ] || failed=1; done
exit $failed
