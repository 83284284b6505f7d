# The block lab's always case (sourced by block_lab.sh, whose helpers it uses): the box "always
# block the internet without the VPN" ticked, then a start of the computer with the program not
# running, the program started 10 s later, the server killed, the program killed, the box
# unticked in a new run. The outage has the server back once, so that the redial through the
# block by the server's address is seen.

# ------------------------------------------------------------------------------ always blocked
# The user logged in, as NetworkManager learns it from logind's files: only then does it bring
# up a connection of the user's own by itself.
logged_in() {
    cat >>"$W/nm/before-bus.sh" <<EOF
mkdir -p /run/systemd/users /run/systemd/sessions /run/systemd/seats /run/systemd/machines /run/systemd/system
printf 'NAME=nobody\nSTATE=active\nSESSIONS=c1\nONLINE_SESSIONS=c1\nACTIVE_SESSIONS=c1\n' >/run/systemd/users/$USER_ID
printf 'UID=$USER_ID\nUSER=nobody\nACTIVE=1\nSTATE=active\nCLASS=user\nTYPE=x11\n' >/run/systemd/sessions/c1
EOF
}
STANDING_ID="VPN Tessavon - blocage permanent"
standing_on_disk() { nmc -t -f NAME connection show 2>/dev/null | grep -qx "$STANDING_ID"; }
standing_gone() { ! standing_on_disk; }
standing_active() { nmc -t -f NAME,STATE connection show --active 2>/dev/null | grep -q "^$STANDING_ID:activat"; }
standing_down() { ! standing_active; }
all_gone() { nothing_of_block && standing_gone; }
# The box's own subnet: one echo to the box from the user's side.
lan_now() { as_user ping -n -c 1 -W 1 $LAN_GW >/dev/null 2>&1 && echo yes || echo no; }
# A start of the computer as NetworkManager sees one: stopped, what it kept in memory gone, the
# kernel's devices and routes of the last run gone, the card down and bare; then started with
# only its profiles on disk.
boot() {
    local l
    nm_stop
    in_nm sh -c 'rm -rf /run/NetworkManager/*'
    for l in $(ip -n $C -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }'); do
        case $l in vtb* | tun*) ip -n $C link del "$l" 2>/dev/null ;; esac
    done
    ip -n $C link set ${TAG}c0 down
    ip -n $C addr flush dev ${TAG}c0
    ip -n $C -4 route flush table main 2>/dev/null
    ip -n $C -6 route flush table main 2>/dev/null
    ip -n $C link set ${TAG}c0 up
    BOOT=$(now_ns)
    nm_again || die "NetworkManager did not start again"
}
# phase NAME FROM TO LAN: the figures of a phase, and the box's subnet reachable in it.
phase() {
    figures_of $1 $2 $3 ${5:-$2}
    figure ${1}_lan $4
    check "$1: the box's own subnet reachable" test "$4" = yes
}
has_window() { [ -n "$($1)" ]; }
# The VPN's local address while it was up (the tunnel's, as its snapshots show it).
VPN_SEEN=
vpn_address_seen() { echo "${VPN_SEEN:-10.8.0.6}"; }
kill_program() {
    local p
    for p in $(program_pids); do kill -KILL "$p"; done
    wait_until 5000 test -z "$(program_pids)" || die "the program did not die"
}
# The box ticked in a first run; the computer started again with the program not running; the
# program started 10 s later, the VPN up, the server killed, the program killed; the box
# unticked in a new run.
run_always() {
    local gen a lan t back
    wait_until 90000 helper_started 1 || die "the first run did not bring the VPN up"
    wait_until 10000 standing_on_disk || die "no standing block on disk after the first run's start"
    snapshot "first run, VPN up"
    kill_program
    boot
    wait_until 5000 standing_active || say "the standing block is not active 5 s after NetworkManager's start"
    nap_until $((BOOT + 10000000000))
    lan=$(lan_now)
    snapshot "10 s after NetworkManager's start, the program not running"
    say "standing block: $(nmc -t -f connection.autoconnect,connection.permissions,connection.interface-name,GENERAL.STATE connection show id "$STANDING_ID" 2>&1 | tr '\n' ' ')"
    say "sessions: $(in_nm sh -c 'ls /run/systemd/users /run/systemd/sessions; cat /run/systemd/users/* /run/systemd/sessions/*' 2>&1 | tr '\n' ' ')"
    figure standing_at_boot "$(standing_active && echo yes || echo no)"
    check "the standing block came up with NetworkManager" standing_active
    phase before $BOOT $(now_ns) $lan
    gen=$(helper_last_gen)
    program_start
    disown $APP
    back_within ${gen:-1} 90000 || die "the program started after the boot did not bring the VPN up"
    a=$BACK
    say "VPN up $(((a - BOOT) / 1000000)) ms after NetworkManager's start"
    nap_until $((a + 10000000000))
    lan=$(lan_now)
    snapshot "connected"
    VPN_SEEN=$(ip -n $C -4 -o addr show dev tun0 2>/dev/null | awk '{ sub(/\/.*/, "", $4); print $4; exit }')
    phase connected $((a + 300000000)) $(now_ns) $lan $((a + 1100000000))
    check "the standing block gives way while the VPN is up" standing_down
    # The outage: the server away 8 s, back (the program redials through the block, by the
    # address its last good connection found for the name), then away again.
    a=$(now_ns)
    server_kill
    wait_until 15000 vpn_gone || die "the VPN did not drop"
    nap 8
    lan=$(lan_now)
    snapshot "the outage"
    check "the standing block is back in the outage" standing_active
    gen=$(helper_last_gen)
    t=$(now_ns)
    server_start || die "the server did not start again"
    if back_within $gen 60000; then back=$(((BACK - t) / 1000000)); else back=never; fi
    figure redial_ms $back
    check "the redial through the block connects" test "$back" != never
    check "the standing block gives way again" standing_down
    server_kill
    wait_until 15000 vpn_gone || die "the VPN did not drop again"
    nap 2
    [ "$lan" = yes ] && lan=$(lan_now)
    phase outage $a $(now_ns) $lan
    a=$(now_ns)
    kill_program
    box_link down
    nap 10
    box_link up
    nap 8
    lan=$(lan_now)
    snapshot "the program killed, the link away 10 s and back 8 s ago"
    phase killed $a $(now_ns) $lan
    # As an earlier run closed by the user left the file: with the VPN's address, which the
    # dialog must have to close while the VPN is not there to list it.
    AUTO_START=0 ALWAYS_BLOCK=1 VPN_ADDRESS=$(vpn_address_seen) \
        program_settings 1 1 $LAN_GW "$W/apps/$HELPER_NAME" || die "settings file"
    program_start
    disown $APP
    wait_until 30000 has_window main_window || {
        screenshot third-run
        die "no main window in the third run; windows: $(for w in $(XDO search --name . 2>/dev/null); do XDO getwindowname $w; done | tr '\n' ';')"
    }
    nap 2
    snapshot "third run started, not dialling"
    click "$(main_window)" cmdConfigurer
    wait_until 10000 has_window config_window || { screenshot no-config; die "no configuration dialog"; }
    nap 1
    click "$(config_window)" CheckToujoursBloquer
    nap 0.5
    screenshot unticking
    t=$(now_ns)
    click "$(config_window)" cmdFermer
    if wait_until 10000 clear_since $t; then back=$((($(now_ns) - t) / 1000000)); else back=never; fi
    figure unticked_back_ms $back
    wait_until 10000 all_gone
    snapshot "unticked"
    figure unticked_left "$(all_gone && echo nothing || echo something)"
    figure unticked_lan "$(lan_now)"
    check "unticked: the box's internet back within 1 s" test "$back" != never -a "${back/never/99999}" -le 1000
    check "unticked: nothing of any block left, on disk or in memory" all_gone
}

# The always case's table: world by phase.
always_table() {
    local k d ph note
    echo
    echo "always blocked: the box ticked, then a start of the computer with the program not running"
    echo "(the profile names its server vpn.lab.example; srv: lookups of that name at the box's resolver, the program's own)"
    printf '%-12s | %-9s | %5s %5s %5s %5s %5s %5s %8s %4s | %s\n' world phase s out4 out6 box srv vpn lookups lan notes
    for k in $worlds; do
        d=$k-always
        if grep -q '^FAIL world' "$RESULTS/$d/checks" 2>/dev/null; then
            printf '%-12s | %s\n' "$k" "$(grep -m1 '^FAIL world' "$RESULTS/$d/checks" | cut -d' ' -f3-)"
            continue
        fi
        for ph in before connected outage killed; do
            note=
            [ $ph = before ] && note="standing block up at NetworkManager's start: $(value $d standing_at_boot)"
            printf '%-12s | %-9s | %5s %5s %5s %5s %5s %5s %8s %4s | %s\n' "$k" $ph "$(value $d ${ph}_s)" \
                "$(value $d ${ph}_out4)" "$(value $d ${ph}_out6)" "$(value $d ${ph}_box)" \
                "$(value $d ${ph}_server_names)" \
                "$(value $d ${ph}_vpn)" "$(value $d ${ph}_lookups)" "$(value $d ${ph}_lan)" "$note"
        done
        printf '%-12s | %-9s | the server back during the outage: VPN back through the block %s ms later\n' \
            "$k" redial "$(value $d redial_ms)"
        printf '%-12s | %-9s | internet back %s ms after the close, left: %s, LAN %s\n' "$k" unticked \
            "$(value $d unticked_back_ms)" "$(value $d unticked_left)" "$(value $d unticked_lan)"
    done
}
