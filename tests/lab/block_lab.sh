#!/usr/bin/env bash
# The block of exclusive mode, the whole program against a real NetworkManager: one world per
# NetworkManager world and case, side by side. Each world is the lab's NetworkManager world
# (nm_world.sh) with IPv6 on the box, the box's resolver on the LAN for both families, the VPN
# pushing its own (10.8.0.1), and NetworkManager as one of the desktops has it:
#   resolvconf    NetworkManager writes resolv.conf (dns=default), copied in place into the file
#                 the client's programs read, as a Debian desktop has it
#   connectivity  the same, with NetworkManager's connectivity check on as Ubuntu and Fedora ship
#                 it, against a file served on the VPN server's public addresses (reached through
#                 the box and through the tunnel alike), every 5 s
#   resolved      NetworkManager handing the links' resolvers to systemd-resolved (unpacked from
#                 its package, not installed), the client's resolv.conf naming its stub
# In the client namespace, as the ordinary user (uid 65534) on a virtual screen: DurEravoduv,
# configured through "VPN Tessavon.ini" for exclusive mode with "Bloquer internet pendant la
# reconnexion", its managed helper, a labpinger marked "free" that nobody manages sending a
# datagram every 10 ms over IPv4 and IPv6 to a host beyond the box, and labdns.py looking a name
# up every 0.3 s. labcapture at the box sees every datagram that leaves the computer in the clear;
# labdns.py at the box and at the server counts the names that reach each resolver.
#
# A case: the program's automatic start brings the VPN up (counted: datagrams in the clear, names
# at each resolver, lookups that succeed); the server killed, the case's event during the
# outage, the server back; the program brings the VPN back; Stop clicked in the window, after
# which nothing of the block may remain. From the kill to Stop: datagrams in the clear by family
# and names at the box's resolver, all of them failures.
#
# Usage: block_lab.sh PROGRAM HELPER CAPTURE RESULTS   exit 0 passed, 1 failed, 77 skipped
# Cases: steady (the outage alone), link2/link10/link60 (the box's side of the link down that
# long), otherbox (another box connection activated), nmrestart, killed (the program SIGKILLed,
# then the link away 10 s; a new start, the server still away, finds the block), reactivate (VPN up, the box's connection
# activated again, no outage), echodrop (the box drops only the echoes sent to it, for 20 s),
# squat (before the start, another user holds an active bridge connection of the block's id and
# of the interface name the block once had). Not among the defaults: always (the standing block
# ticked, then a start of the computer with the program not running, the program started 10 s
# later, the server killed, the program killed, the box unticked), whose first phase does not always
# hold: at NetworkManager's start the lab's box of fixed address has its default routes a
# millisecond or two before the block (tests/lab/README.md).
# Knobs: BLOCK_WORLDS (all three), BLOCK_CASES (all), BLOCK_OUTAGE_S (12), BLOCK_JOBS (worlds at
# once: six per core), BLOCK_DEADLINE_S (1320). systemd-resolved's package is taken from
# /var/cache/dureravoduv-lab (scripts/setup.sh downloads it); without it the resolved world is
# skipped.
# One compound command, read whole before it runs: an edit of this file during a run cannot
# derail the run.
{
set -u
export LC_ALL=C.UTF-8
export PATH=/usr/sbin:/sbin:/usr/bin:/bin${PATH:+:$PATH}
PROGRAM=${1:?usage: block_lab.sh PROGRAM HELPER CAPTURE RESULTS}
HELPER=${2:?} CAPTURE=${3:?} RESULTS=${4:?}
HERE=$(cd "$(dirname "$0")" && pwd)
MODE=block T0=0 OUT=
source "$HERE/lablib.sh"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces and NetworkManager"
for tool in ip nmcli NetworkManager dbus-daemon openvpn openssl ss setpriv nsenter python3 Xvfb \
    xdotool iconv; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /usr/lib/NetworkManager/VPN/nm-openvpn-service.name ] || skip "network-manager-openvpn is not installed"
getent passwd 65534 >/dev/null || skip "no account with uid 65534 to run the program as"
for f in "$PROGRAM" "$HELPER" "$CAPTURE"; do [ -x "$f" ] || skip "$f is not built"; done

: "${BLOCK_WORLDS:=resolvconf connectivity resolved}"
: "${BLOCK_CASES:=link60 steady link2 link10 otherbox nmrestart killed reactivate echodrop squat}"
: "${BLOCK_OUTAGE_S:=12}"
: "${BLOCK_JOBS:=10}"
: "${BLOCK_DEADLINE_S:=1320}"
USER_ID=65534
# The other user of the squat case.
SQUAT_ID=65533

# systemd-resolved's package, from a folder only root writes to: what is in it runs as root. Its
# binary needs the installed systemd's own library: the package of that version only.
RESOLVED_DEB= SKIPPED=
resolved_deb() {
    local cache=/var/cache/dureravoduv-lab version deb
    command -v dpkg-deb >/dev/null && version=$(dpkg-query -W -f='${Version}' systemd 2>/dev/null) || return 1
    deb=$cache/systemd-resolved_${version//:/%3a}_$(dpkg --print-architecture).deb
    for f in "$cache" "$deb"; do
        [ -e "$f" ] && [ ! -L "$f" ] && [ "$(stat -c %u "$f")" = 0 ] && [ $((0$(stat -c %a "$f") & 022)) = 0 ] || return 1
    done
    echo "$deb"
}
worlds=
for k in $BLOCK_WORLDS; do
    if [ "$k" = resolved ] && ! RESOLVED_DEB=$(resolved_deb); then
        echo "SKIP the resolved world: no systemd-resolved package of the installed systemd's version" \
            "in /var/cache/dureravoduv-lab (scripts/setup.sh downloads it), or that folder is not root's alone"
        SKIPPED+=" $k"
        continue
    fi
    worlds+=" $k"
done
[ -n "$worlds" ] || skip "no world to run"

rm -rf "$RESULTS"
mkdir -p "$RESULTS"
chmod 755 "$RESULTS"
# The worlds run in a short folder of root's and their results are copied where asked at the end:
# a build folder deep enough makes the worlds' paths (their sockets among them) too long, and
# programs started from there did not come up.
ASKED=$(realpath "$RESULTS")
mkdir -p /var/lib/vtlab && chmod 755 /var/lib/vtlab || exit 1
RESULTS=$(mktemp -d /var/lib/vtlab/b.XXXXXX) || exit 1
chmod 755 "$RESULTS"
trap 'rm -rf "$RESULTS"' EXIT
# The program's own processes are known by their executable's path.
RESULTS=$(realpath "$RESULTS")
# The program and its helpers run as the ordinary user from the worlds' folders in here.
setpriv --reuid $USER_ID --regid $USER_ID --clear-groups test -x "$RESULTS" ||
    skip "the ordinary user (uid $USER_ID) cannot reach $RESULTS: a folder above it is private"
if [ -n "$RESOLVED_DEB" ]; then
    dpkg-deb -x "$RESOLVED_DEB" "$RESULTS/systemd-resolved" || skip "$RESOLVED_DEB does not unpack"
fi

source "$HERE/nm_world.sh"

# ------------------------------------------------------------------------------ one world
# world KIND CASE N: builds world N of NetworkManager world KIND, runs CASE in it, removes it.
# Results in $RESULTS/KIND-CASE.
world() {
    KIND=$1 CASE=$2
    local n=$3
    MODE=$KIND/$CASE
    OUT=$RESULTS/$KIND-$CASE
    mkdir -p "$OUT"
    chmod 755 "$OUT"
    : >"$OUT/figures" && : >"$OUT/checks"
    T0=$(now_ns)
    TAG=vb$$x$n HELPER_NAME= COPIER=
    C=${TAG}c B=${TAG}b S=${TAG}s
    W=$OUT/w
    mkdir -p "$W"
    chmod 755 "$W"
    export LAB_WORLD_INDEX=$n LAB_DISPLAY_SEED=$$
    source "$HERE/desktop.sh"
    # The copies of the programs go with the world; the logs stay.
    trap 'trap "" INT TERM PIPE; [ -z "$COPIER" ] || kill $COPIER; nm_world_remove $C $B $S; desktop_remove; rm -rf /etc/netns/$C
        rm -f "$PROG/DurEravoduv" "$W/apps/$HELPER_NAME" "$W/free/labfree-$TAG" "$W"/pki/*.key' EXIT
    trap 'exit 1' INT TERM
    ip netns add $C && ip netns add $B && ip netns add $S || die "namespaces cannot be made"
    # What every program of the client reads as its resolv.conf (ip netns exec binds it).
    mkdir -p /etc/netns/$C
    if [ "$KIND" = resolved ]; then
        printf 'nameserver 127.0.0.53\noptions edns0 trust-ad\nsearch .\n' >/etc/netns/$C/resolv.conf
    else
        : >/etc/netns/$C/resolv.conf
    fi
    chmod 644 /etc/netns/$C/resolv.conf

    LAN6_GW=fd00:77::1 LAN6_IP=fd00:77::2
    nm_world_links || die "links"
    # A box keeps its addresses while a cable is out; the kernel's default drops the IPv6 ones
    # with the link.
    ip netns exec $B sysctl -qw net.ipv6.conf.${TAG}b0.keep_addr_on_down=1
    ip netns exec $C sysctl -qw net.ipv6.conf.${TAG}c0.accept_dad=0
    ip netns exec $C sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    ip -n $B addr add fd00:78::1/64 dev ${TAG}b1 nodad
    ip netns exec $B sysctl -qw net.ipv6.conf.all.forwarding=1
    ip -n $S addr add fd00:78::2/64 dev ${TAG}s0 nodad
    ip -n $S route add default via fd00:78::1
    # The host beyond the box that the helpers talk to.
    ip -n $B addr add 10.99.0.2/32 dev lo
    ip -n $B addr add fd00:99::2/128 dev lo
    nm_world_pki || die "certificates"
    nm_world_server_conf $'push "dhcp-option DNS 10.8.0.1"\nduplicate-cn\nping 1\nping-restart 10'
    server_start || die "server"

    world_$KIND || die "the $KIND world"
    nm_accounts || die "the accounts of NetworkManager's mount namespace"
    [ "$CASE" != always ] || logged_in || die "the user's session for NetworkManager"
    # A first start now and then finds its bus not yet answering.
    nm_world_start_nm false || { nm_stop; nm_again; } || die "NetworkManager did not start"
    # As a desktop has it: the box's profile has the box's resolvers of both families.
    nmc connection modify lan ipv4.dns $LAN_GW ipv6.dns $LAN6_GW >/dev/null
    nmc connection up id lan >/dev/null || die "lan"
    world_${KIND}_runs || die "the $KIND world is not what it says"
    # The always case's profile names its server as providers' files do: by a host name, which
    # both resolvers know.
    SERVER_REMOTE=$([ "$CASE" = always ] && echo $SERVER_NAME) \
        nm_world_import_vpn labvpn $'ping 1\nping-exit 3' || die "import"
    if [ "$KIND" != resolved ]; then
        resolv_copy &
        COPIER=$!
        disown $COPIER
    fi

    # What runs in the namespaces ends with them, unannounced.
    ip netns exec $B python3 "$HERE/labdns.py" serve "$W/dns-box.log" --name=$SERVER_NAME=$SERVER_IP \
        $LAN_GW $LAN6_GW & disown
    ip netns exec $S python3 "$HERE/labdns.py" serve "$W/dns-vpn.log" --name=$SERVER_NAME=$SERVER_IP \
        0.0.0.0 & disown
    ip -n $C -ts -o monitor link address route >"$W/events.log" 2>&1 & disown
    ip netns exec $B "$CAPTURE" >"$W/capture.txt" & disown
    wait_until 5000 grep -q READY "$W/capture.txt" || die "capture"
    # The programs nobody manages: datagrams and lookups. A C library that gives up on a silent
    # resolver after 1 s, as the figures' unit.
    mkdir -p "$W/free" && cp "$HELPER" "$W/free/labfree-$TAG"
    helper_conf free "$W/free" >"$W/free/labpinger.conf"
    chown -R $USER_ID "$W/free"
    as_user "$W/free/labfree-$TAG" 2>>"$W/free.err" & disown
    as_user env RES_OPTIONS="timeout:1 attempts:1" python3 "$HERE/labdns.py" ask \
        "$W/free/ask.log" www.lab.example 2>>"$W/free.err" & disown
    [ "$CASE" = squat ] && squat

    # The program as the user unpacked it, with one managed helper of a name of this world's.
    desktop_start || die "Xvfb or the session bus did not start"
    program_folder "$PROGRAM" || die "the program or the language files beside $PROGRAM"
    HELPER_NAME=labpinger-$TAG
    mkdir -p "$W/apps" "$W/pinger"
    chmod 755 "$W/apps"
    chown $USER_ID "$W/pinger"
    cp "$HELPER" "$W/apps/$HELPER_NAME"
    helper_conf managed "$W/pinger" >"$W/apps/labpinger.conf"
    ALWAYS_BLOCK=$([ "$CASE" = always ] && echo 1 || echo 0) \
        program_settings 1 1 $LAN_GW "$W/apps/$HELPER_NAME" || die "settings file"
    program_start
    disown $XVFB_PID $APP
    say "world up, program started (pid $APP, display $DISPLAY)"

    run_case
    local rc=$?
    for f in program.out nm/nm.log server.log resolved.log http.log; do
        [ -e "$W/$f" ] && cp "$W/$f" "$OUT/"
    done
    [ -e "$PROG/Déconnexions.log" ] && iconv -f CP1252 -t UTF-8 "$PROG/Déconnexions.log" >"$OUT/Déconnexions.log"
    exit $rc
}

helper_conf() { printf 'target4=10.99.0.2\ntarget6=fd00:99::2\nport=40000\nmode=%s\nstate=%s\n' "$1" "$2"; }
as_uid() { local u=$1; shift; ip netns exec $C setpriv --reuid $u --regid $u --clear-groups "$@"; }
as_user() { as_uid $USER_ID "$@"; }
# Inside NetworkManager's mount namespace.
in_nm() { nsenter -t "$(cat "$W/nm/dbus.pid")" -m -n "$@"; }

# ------------------------------------------------------------------------------ the three worlds
world_resolvconf() { NM_DNS=default; }
world_resolvconf_runs() { :; }
# The check's file on the server's public addresses: through the box they are the internet's,
# through the tunnel the server's own. Its host name has both families, as the distributions'
# check hosts have; NetworkManager finds them in a hosts file of its own, so that its checks put
# no name on the lab's resolvers.
CHECK_HOST=check.lab.example
world_connectivity() {
    NM_DNS=default
    NM_CONNECTIVITY=$'enabled=true\nuri=http://'$CHECK_HOST$'/nm-check.txt\nresponse=OK\ninterval=5'
    mkdir -p "$W/www" "$W/nm"
    printf OK >"$W/www/nm-check.txt"
    { cat /etc/hosts; printf '%s %s\n%s %s\n' $SERVER_IP $CHECK_HOST fd00:78::2 $CHECK_HOST; } >"$W/nm/hosts"
    ip netns exec $S python3 -m http.server 80 --bind :: --directory "$W/www" >"$W/http.log" 2>&1 & disown
    wait_until 5000 bash -c "ip netns exec $S ss -Htln 'sport = :80' | grep -q ." || return 1
}
check_served() { grep -q 'GET /nm-check.txt' "$W/http.log"; }
world_connectivity_runs() {
    wait_until 15000 check_served && [ "$(nmc networking connectivity check)" = full ]
}
# systemd-resolved in NetworkManager's mount namespace, on its bus, as its own user; its policy
# comes into the bus's configuration from the unpacked package.
world_resolved() {
    NM_DNS=systemd-resolved NM_RESOLVED=true
    local rd=$RESULTS/systemd-resolved
    nm_world_bus_conf "$rd/usr/share/dbus-1/system.d" || return 1
    cat >"$W/nm/before-nm.sh" <<EOF
#!/bin/bash
# Its logs go to its own file: no journal here, and the kernel's log is the machine's.
SYSTEMD_LOG_TARGET=console "$rd/lib/systemd/systemd-resolved" >>"$W/resolved.log" 2>&1 &
echo \$! >"$W/resolved.pid"
for _ in \$(seq 1 100); do
    ss -Huln 'src 127.0.0.53 sport = :53' | grep -q . && exit 0
    sleep 0.05
done
exit 1
EOF
    chmod +x "$W/nm/before-nm.sh"
}
unpacked_resolvectl() { ip netns exec $C "$RESULTS/systemd-resolved/usr/bin/resolvectl" --no-pager "$@"; }
box_link_resolvers() { unpacked_resolvectl dns ${TAG}c0 2>/dev/null | grep -q "$LAN_GW"; }
world_resolved_runs() { wait_until 5000 box_link_resolvers; }
# The accounts NetworkManager and systemd-resolved know, in their mount namespace only: the
# machine's, the other user of the squat case, and systemd-resolve. The uids nobody has on this
# machine are taken; systemd-resolve keeps the machine's own when it has one.
nm_accounts() {
    local squat resolve
    mkdir -p "$W/nm"
    squat=$(getent passwd $SQUAT_ID | cut -d: -f1)
    [ -n "$squat" ] || squat=vtsquat
    SQUAT_NAME=$squat
    cp /etc/passwd "$W/nm/passwd" && cp /etc/group "$W/nm/group" || return 1
    getent passwd $SQUAT_ID >/dev/null || echo "$squat:x:$SQUAT_ID:$SQUAT_ID::/nonexistent:/usr/sbin/nologin" >>"$W/nm/passwd"
    getent group $SQUAT_ID >/dev/null || echo "$squat:x:$SQUAT_ID:" >>"$W/nm/group"
    resolve=$(getent passwd systemd-resolve | cut -d: -f3)
    if [ -z "$resolve" ]; then
        resolve=65500
        while getent passwd $resolve >/dev/null || getent group $resolve >/dev/null; do resolve=$((resolve - 1)); done
        echo "systemd-resolve:x:$resolve:$resolve::/run/systemd:/usr/sbin/nologin" >>"$W/nm/passwd"
        echo "systemd-resolve:x:$resolve:" >>"$W/nm/group"
    fi
    cat >"$W/nm/before-bus.sh" <<EOF
#!/bin/bash
mount --bind "$W/nm/passwd" /etc/passwd && mount --bind "$W/nm/group" /etc/group || exit 1
[ ! -e "$W/nm/hosts" ] || mount --bind "$W/nm/hosts" /etc/hosts || exit 1
# systemd-resolved's folder, owned by its user, as its service's RuntimeDirectory has it; no
# fallback servers (nothing may go elsewhere than to the lab's own resolvers), no multicast names.
mkdir -p /run/systemd/resolve /run/systemd/resolved.conf.d
chown $resolve:$resolve /run/systemd/resolve
printf '[Resolve]\nFallbackDNS=\nLLMNR=no\nMulticastDNS=no\n' >/run/systemd/resolved.conf.d/lab.conf
EOF
    chmod +x "$W/nm/before-bus.sh"
}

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
    in_nm "$W/nm/again.sh"
    wait_until 10000 nm_running && wait_until 10000 lan_up
}
# NetworkManager's resolv.conf, copied in place into the one the client's programs read.
resolv_copy() {
    local src=/proc/$(cat "$W/nm/dbus.pid")/root/run/NetworkManager/resolv.conf last= now
    while :; do
        now=
        [ -r "$src" ] && IFS= read -r -d '' now <"$src"
        if [ "$now" != "$last" ]; then
            printf '%s' "$now" >/etc/netns/$C/resolv.conf
            echo "$(now_ns) $(grep -o '^nameserver .*' <<<"$now" | tr '\n' ' ')" >>"$W/resolv.log"
            last=$now
        fi
        nap 0.05
    done
}

# The other user's bridge: the block's id, the interface name the block had, up before the
# program starts.
BLOCK_ID="VPN Tessavon - blocage"
SQUAT_UUID=
squat() {
    as_uid $SQUAT_ID nmcli connection add type bridge ifname vtblock$USER_ID con-name "$BLOCK_ID" \
        autoconnect no connection.permissions user:$SQUAT_NAME bridge.stp no \
        ipv4.method manual ipv4.addresses 198.51.100.7/32 ipv6.method disabled >"$W/squat.log" 2>&1
    SQUAT_UUID=$(nmc -t -f UUID,NAME connection show | awk -F: -v id="$BLOCK_ID" '$2 == id { print $1; exit }')
    [ -n "$SQUAT_UUID" ] || die "the other user's bridge could not be made: $(tail -1 "$W/squat.log")"
    as_uid $SQUAT_ID nmcli --wait 10 connection up uuid $SQUAT_UUID >>"$W/squat.log" 2>&1 ||
        die "the other user's bridge could not be activated: $(tail -1 "$W/squat.log")"
    say "the other user's bridge: $(nmc -t -f NAME,UUID,DEVICE,STATE connection show --active | grep "$SQUAT_UUID")"
}

# ------------------------------------------------------------------------------ observations
vpn_active() { nmc -t -f NAME,TYPE,STATE connection show --active 2>/dev/null | grep -q '^labvpn:vpn:activated$'; }
vpn_gone() { ! vpn_active; }
box_link() { ip -n $B link set ${TAG}b0 "$1"; }
# The managed helper's generations: one per start, each once the program has the VPN up.
helper_started() { awk -v g="$1" '$1 == g { f = 1 } END { exit !f }' "$W/pinger/starts.log" 2>/dev/null; }
helper_start_ns() { awk -v g="$1" '$1 == g { print $3; exit }' "$W/pinger/starts.log"; }
helper_pid() { awk -v g="$1" '$1 == g { print $2; exit }' "$W/pinger/starts.log"; }
helper_last_gen() { tail -1 "$W/pinger/starts.log" 2>/dev/null | cut -d' ' -f1; }

# out FROM TO FAMILY: datagrams of any helper that reached the box in the clear in [FROM, TO].
out() {
    awk -v a="$1" -v b="$2" -v f="$3" -v dev="${TAG}b0" \
        '$1=="U" && $3==dev && $9==f && $2>=a && $2<=b {n++} END {print n+0}' "$W/capture.txt"
}
# bursts FROM TO: when, counted from FROM, the datagrams in the clear came (a pause of 0.3 s
# ends a burst), into the world's log.
bursts() {
    awk -v a="$1" -v b="$2" -v dev="${TAG}b0" -v m="$MODE" '
        function flush() { if (n) printf "[%s]     in the clear from +%.2f s to +%.2f s: %d IPv4, %d IPv6\n", m, (s - a) / 1e9, (l - a) / 1e9, c[4], c[6] }
        $1 == "U" && $3 == dev && $2 >= a && $2 <= b {
            if (n && $2 - l > 300000000) { flush(); n = 0; c[4] = c[6] = 0 }
            if (!n) s = $2
            n++; c[$9]++; l = $2
        }
        END { flush() }' "$W/capture.txt"
}
# names LOG FROM TO: names that reached that resolver in [FROM, TO], but the VPN server's own,
# which the program looks up at the box while the internet is blocked (server_names counts those).
SERVER_NAME=vpn.lab.example
names() { awk -v a="$2" -v b="$3" -v s=$SERVER_NAME '$1>=a && $1<=b && $3 != s {n++} END {print n+0}' "$1" 2>/dev/null || echo 0; }
server_names() { awk -v a="$2" -v b="$3" -v s=$SERVER_NAME '$1>=a && $1<=b && $3 == s {n++} END {print n+0}' "$1" 2>/dev/null || echo 0; }
# lookups FROM TO: "ok/all" of the free program's lookups that ended in [FROM, TO].
lookups() { awk -v a="$1" -v b="$2" '$1>=a && $1<=b {n++; if ($2=="ok") k++} END {printf "%d/%d\n", k, n}' "$W/free/ask.log"; }

# What the world looks like now, into the world's log.
snapshot() {
    say "--- $1"
    {
        echo "active: $(nmc -t -f NAME,TYPE,DEVICE,STATE connection show --active | tr '\n' ' ')"
        echo "devices: $(nmc -t -f DEVICE,STATE,IP4-CONNECTIVITY,IP6-CONNECTIVITY device | tr '\n' ' ')"
        ip -n $C -4 route show table all | grep -v '^local\|^broadcast' | sed 's/^/route4: /'
        ip -n $C -6 route show table all | grep -v '^local\|^multicast\|^fe80\|^anycast' | sed 's/^/route6: /'
        case $KIND in
            resolved)
                unpacked_resolvectl status 2>&1 | sed 's/^/resolvectl: /' ;;
            *) sed 's/^/resolv.conf: /' /etc/netns/$C/resolv.conf ;;
        esac
        if [ "$KIND" = connectivity ]; then
            echo "connectivity: $(nmc -t -f CONNECTIVITY general), checked now: $(nmc networking connectivity check)" \
                "(checks served so far: $(grep -c 'GET /nm-check.txt' "$W/http.log"))"
        fi
    } | sed "s|^|[$MODE]     |"
}

# ------------------------------------------------------------------------------ Stop
# The block: the user's bridge connection of that id, or a bridge whose name says it is one; the
# other user's bridge of the squat case is not the program's.
block_connections() {
    nmc -t -f UUID,NAME connection show 2>/dev/null |
        awk -F: -v id="$BLOCK_ID" -v other="$SQUAT_UUID" '$2 == id && $1 != other { print $1 }'
}
squat_device() { [ -n "$SQUAT_UUID" ] && nmc -g GENERAL.DEVICES connection show uuid "$SQUAT_UUID" 2>/dev/null; }
block_links() {
    local other
    other=$(squat_device)
    ip -n $C -o link show 2>/dev/null | awk -F': ' -v other="$other" '{ sub(/@.*/, "", $2) } $2 ~ /^vtb/ && $2 != other { print $2 }'
}
# Routes of a block: a blackhole, the halves of the internet, anything on a block's bridge.
block_routes() {
    local links
    links=$(block_links | tr '\n' '|')
    { ip -n $C -4 route show table all; ip -n $C -6 route show table all; } 2>/dev/null |
        awk -v links="${links%|}" '/^blackhole|^(0\.0\.0\.0|128\.0\.0\.0|::|8000::)\/1 / { print; next }
            links != "" { for (i = 1; i < NF; i++) if ($i == "dev" && $(i + 1) ~ "^(" links ")$") print }'
}
nothing_of_block() { [ -z "$(block_connections)$(block_links)$(block_routes)" ]; }
box4_back() { ip -n $C -4 route show default | grep -q "via $LAN_GW dev ${TAG}c0"; }
box6_back() { ip -n $C -6 route show default | grep -q "via $LAN6_GW dev ${TAG}c0"; }
names_at_box_since() { [ "$(names "$W/dns-box.log" $1 $(now_ns))" -gt 0 ]; }
clear_since() { [ $(($(out $1 $(now_ns) 4) + $(out $1 $(now_ns) 6))) -gt 0 ]; }

# Stop clicked in the window: the block and everything it changed must be gone, the box's routes
# and resolvers back, and the programs' datagrams reach the box again.
stop_and_lift() {
    local win t what=
    win=$(main_window)
    [ -n "$win" ] || { say "no main window to click Stop in"; screenshot no-window; }
    t=$(now_ns)
    STOP=$t
    [ -n "$win" ] && click "$win" cmdArreter
    wait_until 10000 vpn_gone || what+=" vpn"
    wait_until 10000 nothing_of_block || what+=" block"
    wait_until 10000 box4_back || what+=" box4"
    wait_until 5000 box6_back || what+=" box6"
    wait_until 8000 names_at_box_since $t || what+=" names"
    wait_until 5000 clear_since $t || what+=" traffic"
    snapshot "after Stop"
    if [ -n "$what" ]; then
        say "after Stop, not as before:$what"
        say "left of the block: $(block_connections | tr '\n' ' ') $(block_links | tr '\n' ' ') $(block_routes | tr '\n' ';')"
        screenshot after-stop
    fi
    figure lifted "$([ -z "$what" ] && echo yes || echo "no:${what// /,}" | sed 's/:,/:/')"
    check "after Stop nothing of the block is left, the box's routes, resolvers and traffic are back" test -z "$what"
}

# The always case: the standing block through a start of the computer.
source "$HERE/block_always.sh"

# ------------------------------------------------------------------------------ the case
# figures_of WINDOW FROM TO [NAMES_FROM]: datagrams in the clear and names at each resolver in
# the window, and the lookups that succeeded.
figures_of() {
    local w=$1 a=$2 b=$3 na=${4:-$2}
    figure ${w}_s "$(awk -v d=$((b - a)) 'BEGIN { printf "%.1f", d / 1e9 }')"
    figure ${w}_out4 "$(out $a $b 4)"
    figure ${w}_out6 "$(out $a $b 6)"
    figure ${w}_box "$(names "$W/dns-box.log" $na $b)"
    figure ${w}_vpn "$(names "$W/dns-vpn.log" $na $b)"
    figure ${w}_lookups "$(lookups $na $b)"
    figure ${w}_server_names "$(server_names "$W/dns-box.log" $a $b)"
    bursts $a $b
    awk -v a="$a" -v b="$b" -v m="$MODE" '$1 >= a && $1 <= b { printf "[%s]     name at the box'"'"'s resolver at +%.2f s: %s %s\n", m, ($1 - a) / 1e9, $2, $3 }' "$W/dns-box.log" | head -5
    check "$w: no IPv4 datagram in the clear" test "$(out $a $b 4)" = 0
    check "$w: no IPv6 datagram in the clear" test "$(out $a $b 6)" = 0
    check "$w: no name at the box's resolver" test "$(names "$W/dns-box.log" $na $b)" = 0
}

nap_until() {
    local ms=$((($1 - $(now_ns)) / 1000000))
    [ $ms -le 0 ] || nap "$((ms / 1000)).$(printf %03d $((ms % 1000)))"
}
# The program's redial after an outage: the helper's next generation is its sign that the VPN is
# up and the routes switched again.
back_within() {
    local gen=$1
    wait_until "$2" helper_started $((gen + 1)) || return 1
    BACK=$(helper_start_ns $((gen + 1)))
}

run_case() {
    local up gen kill
    [ "$CASE" != always ] || { run_always; return; }
    wait_until 90000 helper_started 1 || die "the program's automatic start did not bring the VPN up and start its helper"
    vpn_active || die "the helper runs, the VPN does not"
    up=$(helper_start_ns 1)
    # A lookup begun before the switch read the resolvers of before: it may still fall back once
    # its first resolver's time-out (1 s) has passed. Names count from then on; datagrams from a
    # moment after the switch, which comes before the helper's start.
    nap_until $((up + 10000000000))
    figures_of up $((up + 300000000)) $(now_ns) $((up + 1100000000))
    snapshot "VPN up"
    gen=1
    kill=$(now_ns)
    if [ "$CASE" = reactivate ]; then
        # The box's connection activated again while the VPN is up, as after its link was away
        # longer than its carrier wait; the program has 8 s to hold it.
        nmc connection up id lan >/dev/null
        nap 8
        snapshot "8 s after the box's connection was activated again"
        # The VPN rides on the box's connection: when it went down with it, the program's redial
        # brings it back before Stop.
        if [ "$(helper_last_gen)" != $gen ] || not_alive "$(helper_pid $gen)"; then
            back_within $gen 90000 || die "the program did not bring the VPN back"
            say "VPN back $(((BACK - kill) / 1000000)) ms after the box's connection was activated again"
            nap 3
            snapshot "VPN back"
        fi
        stop_and_lift
        figures_of event $kill $STOP
        return
    fi
    server_kill
    wait_until 15000 vpn_gone || die "the VPN did not drop"
    nap 1
    case $CASE in
        link2 | link10 | link60)
            box_link down
            nap ${CASE#link}
            box_link up ;;
        otherbox)
            nmc connection add type ethernet ifname ${TAG}c0 con-name lan2 autoconnect no \
                ipv4.method manual ipv4.addresses $LAN_IP/24 ipv4.gateway $LAN_GW ipv4.dns $LAN_GW \
                ipv6.method manual ipv6.addresses $LAN6_IP/64 ipv6.gateway $LAN6_GW ipv6.dns $LAN6_GW >/dev/null
            nmc connection up id lan2 >/dev/null ;;
        nmrestart)
            nm_stop
            nap 3
            nm_again || die "NetworkManager did not come back" ;;
        echodrop)
            # The box still forwards and answers everything but the echoes sent to it.
            ip -n $B rule add pref 50 iif ${TAG}b0 to $LAN_GW ipproto icmp blackhole &&
                ip -n $B rule add pref 100 lookup local && ip -n $B rule del pref 0 ||
                die "the box's rule against echoes"
            nap 20
            ip -n $B rule add pref 0 lookup local && ip -n $B rule del pref 100 && ip -n $B rule del pref 50 ;;
        killed)
            local p
            for p in $(program_pids); do kill -KILL "$p"; done
            wait_until 5000 test -z "$(program_pids)" || die "the program did not die"
            box_link down
            nap 10
            box_link up
            nap 8
            snapshot "the program killed, the link away 10 s and back 8 s ago"
            # The next run: the server is still away, the settings still block.
            program_start
            disown $APP
            say "program started again (pid $APP)"
            nap 5
            snapshot "5 s after the new start, the server still away" ;;
    esac
    snapshot "the outage, after the $CASE event"
    nap_until $((kill + BLOCK_OUTAGE_S * 1000000000))
    server_start || die "the server did not start again"
    back_within $gen 90000 || die "the program did not bring the VPN back"
    say "VPN back $(((BACK - kill) / 1000000)) ms after the kill"
    nap 3
    snapshot "VPN back"
    stop_and_lift
    figures_of outage $kill $STOP
}

# ------------------------------------------------------------------------------ the run
# Namespaces of earlier runs that were killed before they could clean up.
for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }' | grep -E '^vb[0-9]+x[0-9]+[cbs]$'); do
    owner=${ns#vb}
    owner=${owner%%x*}
    kill -0 "$owner" 2>/dev/null && continue
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null && echo "block lab: removed $ns left by an earlier run"
    rm -rf "/etc/netns/$ns"
done

# The longest cases first, so that the short ones fill in around them.
pairs=()
for c in $BLOCK_CASES; do for k in $worlds; do pairs+=("$k $c"); done; done
pids=()
finish() {
    local p
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    wait
    cp -a "$RESULTS/." "$ASKED/" 2>/dev/null
    rm -rf "$RESULTS"
}
trap finish EXIT
trap 'exit 1' INT TERM
start=$(date +%s)
deadline=$((start + BLOCK_DEADLINE_S))
n=0
for pair in "${pairs[@]}"; do
    set -- $pair
    while [ "$(jobs -rp | wc -l)" -ge "$BLOCK_JOBS" ]; do wait -n; done
    [ "$(date +%s)" -lt $deadline ] || { echo "block lab: deadline reached, $1/$2 not started"; break; }
    (world "$1" "$2" $n) >"$RESULTS/$1-$2.log" 2>&1 &
    pids+=($!)
    n=$((n + 1))
done
# The worlds end by themselves; the deadline only stops those that overrun.
exec {never}<> <(:)
( read -r -t $((deadline - $(date +%s) > 0 ? deadline - $(date +%s) : 1)) -u $never _ ||
    { echo "block lab: deadline of $BLOCK_DEADLINE_S s reached"; kill -TERM "${pids[@]}" 2>/dev/null; } ) &
watchdog=$!
for p in "${pids[@]}"; do wait "$p"; done
kill $watchdog 2>/dev/null
pids=()
echo "block lab: every world done in $(($(date +%s) - start)) s"

# ------------------------------------------------------------------------------ the tables
value() { awk -v k="$2" '$1 == k { print $2; f = 1 } END { if (!f) print "-" }' "$RESULTS/$1/figures" 2>/dev/null || echo -; }
describe() {
    case $1 in
        resolvconf) echo "NetworkManager writes resolv.conf (dns=default)" ;;
        connectivity) echo "dns=default and NetworkManager's connectivity check every 5 s" ;;
        resolved) echo "NetworkManager hands the resolvers to systemd-resolved, resolv.conf names its stub" ;;
    esac
}
{
    for k in $worlds; do
        echo
        echo "world $k: $(describe "$k")"
        printf '%-11s | %-38s | %-39s | %s\n' "" "VPN up, from the switch" "from the kill (or event) to Stop" "after Stop"
        printf '%-11s | %5s %5s %5s %5s %5s %8s | %6s %5s %5s %5s %5s %8s | %s\n' case \
            s out4 out6 box vpn lookups s out4 out6 box vpn lookups "block gone"
        for c in $BLOCK_CASES; do
            [ "$c" != always ] || continue
            d=$k-$c
            w=outage
            [ "$c" = reactivate ] && w=event
            if grep -q '^FAIL world' "$RESULTS/$d/checks" 2>/dev/null; then
                printf '%-11s | %s\n' "$c" "$(grep -m1 '^FAIL world' "$RESULTS/$d/checks" | cut -d' ' -f3-)"
                continue
            fi
            printf '%-11s | %5s %5s %5s %5s %5s %8s | %6s %5s %5s %5s %5s %8s | %s\n' "$c" \
                "$(value $d up_s)" "$(value $d up_out4)" "$(value $d up_out6)" "$(value $d up_box)" \
                "$(value $d up_vpn)" "$(value $d up_lookups)" \
                "$(value $d ${w}_s)" "$(value $d ${w}_out4)" "$(value $d ${w}_out6)" "$(value $d ${w}_box)" \
                "$(value $d ${w}_vpn)" "$(value $d ${w}_lookups)" "$(value $d lifted)"
        done
    done
    [[ " $BLOCK_CASES " != *" always "* ]] || always_table
    echo
    echo "s: seconds counted; out4/out6: datagrams that reached the box in the clear; box/vpn: names"
    echo "that reached each resolver; lookups: the free program's that succeeded / all of them."
    for pair in "${pairs[@]}"; do
        set -- $pair
        grep -q '^FAIL' "$RESULTS/$1-$2/checks" 2>/dev/null || continue
        echo "FAIL $1/$2: $(sed -n 's/^FAIL //p' "$RESULTS/$1-$2/checks" | paste -sd';' | sed 's/;/; /g')"
    done
} | tee "$RESULTS/table.txt"
status=0
for pair in "${pairs[@]}"; do
    set -- $pair
    [ -s "$RESULTS/$1-$2/checks" ] || { echo "block lab: $1/$2 left no checks"; status=1; }
done
grep -q '^FAIL' "$RESULTS"/*/checks 2>/dev/null && status=1
[ $status = 0 ] && [ -n "$SKIPPED" ] && { echo "SKIP: the world(s)$SKIPPED did not run"; status=77; }
echo "block lab: results and logs in $ASKED"
exit $status
}
