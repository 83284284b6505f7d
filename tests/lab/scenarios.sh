# The scenarios of one world (sourced by world.sh once the program runs). Everything is observed
# from outside the program: its helper's starts and ends, the client's routes, NetworkManager's
# active connections, the disconnection log, and the capture at the box.

# How long the helper talks through a fresh tunnel before the server is killed. The line and
# outage worlds give the watch longer to settle on a line that came back, and a random part more,
# so that their kills fall anywhere in the monitor's ticks.
WATCH_S=1
SETTLE_S=8
[ "$SCENARIOS" = outages ] && SETTLE_S=3
# Scenario 1 keeps the server away long enough for one redial to fail first.
FIRST_OUTAGE_S=12
# Generous limits: past them a behaviour counts as missing, they are never a measured figure.
TERMINATION_LIMIT_MS=30000
RESTART_LIMIT_MS=90000
ROUTE_LIMIT_MS=10000

STARTS=$W/pinger/starts.log
CYCLES_FILE=$W/cycles
MISSED_TERMINATIONS=0
MISSED_RESTARTS=0

# ------------------------------------------------------------------------------ observations
helper_line() { awk -v g="$1" '$1 == g' "$STARTS" 2>/dev/null | head -1; }
helper_last_gen() { tail -1 "$STARTS" 2>/dev/null | cut -d' ' -f1; }
helper_started() { [ -n "$(helper_line "$1")" ]; }
helper_pid() { helper_line "$1" | cut -d' ' -f2; }
helper_start_ns() { helper_line "$1" | cut -d' ' -f3; }
helper_alive() { ! not_alive "$1"; }
# The helper instances that run now, by their executable's name as the supervisor sees them. The
# client namespace holds this world's processes only, so the kernel's short name (its first 15
# characters) is the helper's alone, and it is read without starting a process: the outages look
# four times a second.
helpers_running() {
    local n=0 p comm
    for p in $(ip netns pids $C 2>/dev/null); do
        read -r comm 2>/dev/null <"/proc/$p/comm" || continue
        [ "$comm" = "${HELPER_NAME:0:15}" ] && ! not_alive "$p" && n=$((n + 1))
    done
    echo $n
}

default_routes() { ip -n $C -4 route show default 2>/dev/null; }
default_routes6() { ip -n $C -6 route show default 2>/dev/null; }
box_route() { default_routes | grep -q "via $LAN_GW "; }
no_box_route() { ! box_route; }
box_route6() { default_routes6 | grep -q "via $LAN6_GW "; }
no_box_route6() { ! box_route6; }
both_box_routes() { box_route && box_route6; }
no_box_routes() { no_box_route && no_box_route6; }
# The host route that keeps the VPN server reachable through the box while everything else is cut.
server_route() { ip -n $C -4 route show "$SERVER_IP" 2>/dev/null | grep -q "via $LAN_GW"; }
box_route_metric() {
    default_routes | awk -v gw="$LAN_GW" '$2 == "via" && $3 == gw {
        m = 0; for (i = 1; i < NF; i++) if ($i == "metric") m = $(i + 1); print m; exit }'
}
box_route_metric_is() { [ "$(box_route_metric)" = "$1" ]; }
vpn_active() { nmc -t -f NAME,TYPE,STATE connection show --active 2>/dev/null | grep -q "^$ENTRY:vpn:activated$"; }
vpn_inactive() { ! nmc -t -f NAME,TYPE connection show --active 2>/dev/null | grep -q "^$ENTRY:vpn$"; }
vpn_address() { nmc -g IP4.ADDRESS connection show id "$ENTRY" 2>/dev/null | head -1 | cut -d/ -f1; }
program_alive() { ! not_alive "$APP"; }
program_gone() { not_alive "$APP"; }
# Entries of the disconnection log whose text is exactly WORD (after the blank the program puts).
log_count() {
    [ -e "$PROG/Déconnexions.log" ] || { echo 0; return; }
    iconv -f CP1252 -t UTF-8 "$PROG/Déconnexions.log" 2>/dev/null | tr -d '\r' | grep -c "= $1\$"
}
log_at_least() { [ "$(log_count "$1")" -ge "$2" ]; }
log_exactly() { [ "$(log_count "$1")" -eq "$2" ]; }
equals() { [ "$1" = "$2" ]; }
known() { [ "$1" != - ]; }

# The first removal of a tunnel device, of its address or of one of its routes after a moment,
# from the event log; each call reads on from where the one before stopped.
EVENTS_READ=0
tunnel_gone_ns() {
    local after=$1 line stamp ns
    while IFS= read -r line; do
        EVENTS_READ=$((EVENTS_READ + 1))
        case "$line" in *"Deleted "*tun*) ;; *) continue ;; esac
        stamp=${line%%]*}
        stamp=${stamp#[}
        ns=$(date -d "${stamp/T/ }" +%s%N 2>/dev/null) || continue
        [ "$ns" -ge "$after" ] && { echo "$ns"; return 0; }
    done < <(tail -n +$((EVENTS_READ + 1)) "$W/events.log")
    echo -
}

# Waits for the ending of one helper process with millisecond polling; prints when it was seen.
wait_gone_ns() {
    local pid=$1 deadline=$((${EPOCHREALTIME/./} + $2 * 1000))
    while helper_alive "$pid"; do
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
        nap 0.002
    done
    now_ns
}

ms_between() { # FROM TO (ns; "-" when unknown)
    if [ "$1" = - ] || [ "$2" = - ]; then echo -; else echo $((($2 - $1) / 1000000)); fi
}

# ------------------------------------------------------------------------------ one drop
current_helper_alive() { helper_alive "$(helper_pid "$(helper_last_gen)")"; }
# Drops declared on a live tunnel between one outage's end and the next one's start, and the
# disconnection log's count when the last outage was over.
SETTLE_DROPS=0
DROPS_SETTLED=
settle() {
    if [ "$SCENARIOS" = drops ]; then
        local try
        for try in 1 2 3; do
            nap $WATCH_S
            # A tunnel that fell by itself meanwhile (see tunnel_ends): the kill waits for the
            # helper of the tunnel that follows.
            current_helper_alive && break
            wait_until $RESTART_LIMIT_MS current_helper_alive || break
        done
        return
    fi
    nap "$((SETTLE_S + RANDOM % 4)).$((RANDOM % 10))$((RANDOM % 10))$((RANDOM % 10))"
    # A drop declared on the way would leave nothing to terminate: the helper must run again first.
    wait_until $RESTART_LIMIT_MS current_helper_alive || say "no helper runs before the next kill"
    if [ -n "$DROPS_SETTLED" ]; then
        SETTLE_DROPS=$((SETTLE_DROPS + $(log_count déconnexion) - DROPS_SETTLED))
    fi
}
# What an outage is: the server killed and started again, or the box's link to the computer down
# and up again (the outage worlds "link").
AWAY=server
[ "$OUTAGE" = link ] && AWAY="box's link"
outage_begin() {
    if [ "$OUTAGE" = link ]; then ip -n $B link set ${TAG}b0 down; else server_kill || say "the server did not die"; fi
}
outage_end() {
    if [ "$OUTAGE" = link ]; then ip -n $B link set ${TAG}b0 up; else server_start || say "the server did not come back"; fi
}
# look_while_away MS: what runs while the server (or link) is away, for MS: the helper's processes
# looked at every 0.25 s, NetworkManager's active connections every 2 s. Sums over the world's
# outages: LOOKS, HELPER_LOOKS (a managed helper ran), NM_LOOKS and UP_LOOKS (NetworkManager had
# the VPN activated, as it has a tunnel that comes up without its server).
LOOKS=0 HELPER_LOOKS=0 NM_LOOKS=0 UP_LOOKS=0
look_while_away() {
    local end=$(($(now_ns) + $1 * 1000000)) next_nm=0 now
    while now=$(now_ns) && [ "$now" -lt "$end" ]; do
        LOOKS=$((LOOKS + 1))
        [ "$(helpers_running)" = 0 ] || HELPER_LOOKS=$((HELPER_LOOKS + 1))
        if [ "$now" -ge "$next_nm" ]; then
            next_nm=$((now + 2000000000)) NM_LOOKS=$((NM_LOOKS + 1))
            vpn_active && UP_LOOKS=$((UP_LOOKS + 1))
        fi
        nap 0.25
    done
}

# cycle K OUTAGE_S: kill the server while the helper of the current generation runs, wait for the
# supervisor to terminate it, bring the server back after OUTAGE_S and wait for the helper's
# next generation. Records one line in the cycles file and the checks of scenario 1. In the outage
# worlds the outage counts from the kill (or the link going down), so that it lasts what it says.
cycle() {
    local k=$1 outage=$2 gen pid t_kill t_term t_back t_restart next
    settle
    gen=$(helper_last_gen)
    pid=$(helper_pid "$gen")
    local dialogs_before drops_before
    dialogs_before=$(log_count connexion)
    drops_before=$(log_count déconnexion)
    t_kill=$(now_ns)
    outage_begin
    if t_term=$(wait_gone_ns "$pid" $TERMINATION_LIMIT_MS); then :; else
        t_term=-
        MISSED_TERMINATIONS=$((MISSED_TERMINATIONS + 1))
        say "cycle $k: helper $pid was not terminated"
    fi
    check "cycle $k: the helper of generation $gen is terminated after the server died" known "$t_term"
    # Back at once, the server listens before the supervisor redials (it first hangs up and gives
    # the tunnel a second to go), in both modes at the same point of the supervision.
    if [ "$outage" -eq 0 ]; then
        outage_end
        t_back=$(now_ns)
    fi
    check "cycle $k: the drop is logged" wait_until $ROUTE_LIMIT_MS log_at_least déconnexion $((drops_before + 1))
    if [ "$OUTAGE" = link ]; then
        : # The box's routes are NetworkManager's to take away while the card has no link.
    elif [ "$BLOCKING" = 1 ]; then
        check "cycle $k: the default routes through the box stay deleted while the VPN is away" no_box_routes
        check "cycle $k: the VPN server stays reachable through the box" server_route
    elif [ "$EXCLUSIVE" = 1 ]; then
        # The switch is asked for, not awaited, so it may finish just after the log entry.
        check "cycle $k: the default routes through the box are restored after the drop" \
            wait_until $ROUTE_LIMIT_MS both_box_routes
        check "cycle $k: the restored route has NetworkManager's metric 100" box_route_metric_is 100
    else
        check "cycle $k: the default route through the box stays" box_route
    fi
    if [ "$outage" -gt 0 ]; then
        local cpu0 cpu1 t_cpu0 helper_looks=$HELPER_LOOKS
        cpu0=$(stat_cpu_ms) t_cpu0=$(now_ns)
        if [ "$SCENARIOS" = outages ]; then
            # Up to 4 s more, so that the returns fall anywhere in the rhythm of the attempts
            # rather than always at the same point of it.
            look_while_away $((outage * 1000 + RANDOM % 4000 - $(ms_since "$t_kill")))
        else
            nap "$outage"
        fi
        check "cycle $k: no helper runs while the $AWAY is away" equals "$(helpers_running)" 0
        check "cycle $k: no look while the $AWAY was away saw a helper" equals $((HELPER_LOOKS - helper_looks)) 0
        cpu1=$(stat_cpu_ms)
        # The program's CPU per second of the reconnection loop, from the drop's log entry on.
        echo "$k $(awk -v c="$((cpu1 - cpu0))" -v ns="$(($(now_ns) - t_cpu0))" \
            'BEGIN { printf "%.2f", (ns > 0 ? c * 1e9 / ns : 0) }')" >>"$W/away_cpu"
        outage_end
        t_back=$(now_ns)
    fi
    next=$((gen + 1))
    if wait_until $RESTART_LIMIT_MS helper_started $next; then
        t_restart=$(helper_start_ns $next)
    else
        t_restart=-
        MISSED_RESTARTS=$((MISSED_RESTARTS + 1))
        say "cycle $k: the helper was not started again"
    fi
    check "cycle $k: the helper is started again once the VPN answers" known "$t_restart"
    [ "$t_restart" = - ] || [ "$outage" -eq 0 ] ||
        check "cycle $k: the helper is not started before the $AWAY is back" test "$t_restart" -ge "$t_back"
    check "cycle $k: the VPN is dialled again" vpn_active
    check "cycle $k: \" connexion\" is logged again" log_exactly connexion $((dialogs_before + 1))
    check "cycle $k: exactly one helper runs" equals "$(helpers_running)" 1
    if [ "$EXCLUSIVE" = 1 ]; then
        check "cycle $k: the default routes through the box are deleted again" no_box_routes
    else
        check "cycle $k: the default route through the box stays" box_route
    fi
    local t_dead
    tunnel_gone_ns "$t_kill" >"$W/t_dead"
    t_dead=$(cat "$W/t_dead")
    # A tunnel that outlives its server goes only with the hang-up, after the termination: that is
    # not the server's death showing.
    if [ "$t_dead" != - ] && [ "$t_term" != - ] && [ "$t_dead" -gt "$t_term" ]; then t_dead=-; fi
    echo "$k $gen $pid $t_kill $t_dead $t_term $t_back $t_restart $next" >>"$CYCLES_FILE"
    DROPS_SETTLED=$(log_count déconnexion)
    say "cycle $k: kill→tunnel gone $(ms_between "$t_kill" "$t_dead") ms, →helper terminated" \
        "$(ms_between "$t_dead" "$t_term") ms; server back→helper restarted" \
        "$(ms_between "$t_back" "$t_restart") ms"
}

# ------------------------------------------------------------------------------ the scenarios
scenario_start() {
    say "waiting for the automatic start to connect and start the helper"
    check "start: the helper is started after the automatic start connected" \
        wait_until $RESTART_LIMIT_MS helper_started 1
    check "start: the VPN is connected" vpn_active
    check "start: \" connexion\" is logged" log_exactly connexion 1
    if [ "$EXCLUSIVE" = 1 ]; then
        check "start: the default routes through the box are deleted, IPv4 and IPv6" no_box_routes
        check "start: the VPN server stays reachable through the box" server_route
    else
        check "start: the default route through the box stays" box_route
    fi
    say "connected: VPN address $(vpn_address); routes: $(default_routes | tr '\n' ';') IPv6: $(default_routes6 | tr '\n' ';')"
}

scenario1() {
    say "scenario 1: one drop with a server away for ${FIRST_OUTAGE_S} s"
    cycle 1 $FIRST_OUTAGE_S
    say "scenario 1: disconnection log:"
    iconv -f CP1252 -t UTF-8 "$PROG/Déconnexions.log" | tr -d '\r' | sed "s/^/[$MODE]     /"
    say "scenario 1: routes now: $(default_routes | tr '\n' ';')"
}

# cycles_in_a_row FIRST LAST OUTAGE_S WHO: cycles FIRST to LAST, stopped at the first missed step;
# T_END2 ends the capture's analysis there.
cycles_in_a_row() {
    local k
    for k in $(seq "$1" "$2"); do
        cycle "$k" "$3"
        [ "$MISSED_TERMINATIONS$MISSED_RESTARTS" = 00 ] || { say "$4: stopped after a missed step"; break; }
    done
    T_END2=$(now_ns)
}

scenario2() {
    say "scenario 2: $CYCLES drops in a row, the server back at once"
    cycles_in_a_row 2 "$CYCLES" 0 "scenario 2"
}

# When each tunnel went away, in ns: the first removal of its link, address or a route of its
# device after its address came. A tunnel may fall before the lab kills its server: the tuned
# profile's ping-exit counts from the dial's start, so a dial that waited out an outage can fall
# a second after it connected.
tunnel_ends() {
    awk '
        function ns(stamp,   a, s) {
            split(stamp, a, /[-T:]/)
            s = mktime(a[1] " " a[2] " " a[3] " " a[4] " " a[5] " " int(a[6]))
            return sprintf("%d%06d000", s, (a[6] - int(a[6])) * 1000000)
        }
        { stamp = substr($1, 2, length($1) - 2) }
        dev == "" && $4 == "inet" && $5 ~ /^10\.8\./ { dev = $3; next }
        dev != "" && $2 == "Deleted" && (index($0, " " dev " ") || index($0, " " dev ":")) {
            print ns(stamp); dev = ""
        }' "$W/events.log"
}

# Datagrams that the box saw, split by helper, by how they came and when. The managed helper's
# are split by its generations, each at the end of the tunnel it started on (its server killed or
# the tunnel fallen by itself, whichever came first); the free helper's into the outages (from a
# tunnel's end to the managed helper's restart, when the VPN answers again) and the time the VPN
# was up.
analyse_capture() {
    tunnel_ends >"$W/tunnel_ends"
    awk -v clear="$CLEAR_IF" -v tunnelled="$TUNNELLED_IF" -v t_end="$T_END2" -v out="$OUT/figures" \
        -v percycle="$W/leaks-per-cycle" -v mode="$MODE" -v t_first="$(helper_start_ns 1)" \
        -v ends_file="$W/tunnel_ends" -v starts_file="$STARTS" -v cycles_file="$CYCLES_FILE" '
        FILENAME == ends_file { ends[++ne] = $1; next }
        FILENAME == starts_file { start[$1] = $3; if ($1 > last) last = $1; next }
        FILENAME == cycles_file { killed[$2] = $4; cyc[$2] = $1; next }
        !ready {
            ready = 1
            for (g = 1; g <= last; g++) {
                e = "-"
                for (i = 1; i <= ne; i++) if (ends[i] >= start[g]) { e = ends[i]; break }
                if (g in killed && (e == "-" || killed[g] < e)) e = killed[g]
                if (e != "-" && e + 0 <= t_end + 0) {
                    gone[g] = e
                    if (!(g in killed) || e < killed[g]) fell++
                }
                n++; from[n] = e; to[n] = ((g + 1) in start) ? start[g + 1] : "-"
            }
        }
        $1 != "U" || $2 > t_end { next }
        $6 == "free" {
            ts = $2; fam = $9
            if ($3 == tunnelled && $4 ~ /^10\.8\./) { freethrough[fam]++; next }
            if ($3 != clear || ts < t_first) next
            out_ = 0
            for (i = 1; i <= n; i++) if (from[i] != "-" && ts >= from[i] && (to[i] == "-" || ts <= to[i])) { out_ = 1; break }
            if (out_) freeoutage[fam]++; else freeup[fam]++
            next
        }
        $6 != mode { next }
        {
            ts = $2; ifc = $3; src = $4; gen = $7; fam = $9
            if (ifc == tunnelled && src ~ /^10\.8\./) { through[fam]++; next }
            if (ifc != clear) next
            if ((gen in gone) && ts >= gone[gen]) { before[fam]++; if (gen in cyc) bycycle[cyc[gen], fam]++ }
            else if (gen > 1) after[fam]++
            else firststart[fam]++
        }
        END {
            printf "tunnels_fallen_by_themselves %d\n", fell + 0 >> out
            for (f = 4; f <= 6; f += 2) {
                printf "leak%d_before_termination %d\n", f, before[f] + 0 >> out
                printf "leak%d_after_restart %d\n", f, after[f] + 0 >> out
                printf "leak%d_first_start %d\n", f, firststart[f] + 0 >> out
                printf "tunnelled%d %d\n", f, through[f] + 0 >> out
                printf "free%d_outage %d\n", f, freeoutage[f] + 0 >> out
                printf "free%d_up %d\n", f, freeup[f] + 0 >> out
                printf "free_tunnelled%d %d\n", f, freethrough[f] + 0 >> out
            }
            for (k in cyc) printf "%d %d %d\n", cyc[k], bycycle[cyc[k], 4] + 0, bycycle[cyc[k], 6] + 0 > percycle
        }' "$W/tunnel_ends" "$STARTS" "$CYCLES_FILE" "$W/box.cap"
}

figures_of_cycles() {
    local name
    figure cycles "$(wc -l <"$CYCLES_FILE")"
    figure missed_terminations $MISSED_TERMINATIONS
    figure missed_restarts $MISSED_RESTARTS
    # k gen pid t_kill t_dead t_term t_back t_restart next
    for name in "death_after_kill 4 5" "term_after_death 5 6" "term_after_kill 4 6" "restart_after_back 7 8"; do
        set -- $name
        local values
        values=$(awk -v a="$2" -v b="$3" '$a != "-" && $b != "-" { printf "%d\n", ($b - $a) / 1000000 }' "$CYCLES_FILE")
        figure "${1}_p50_ms" "$(percentile 50 <<<"$values")"
        figure "${1}_p95_ms" "$(percentile 95 <<<"$values")"
        figure "${1}_max_ms" "$(percentile 100 <<<"$values")"
    done
    analyse_capture
    say "per cycle: k  kill→dead  dead→term  back→restart  leaked v4  leaked v6 (before termination)"
    sort -n "$W/leaks-per-cycle" | while read -r k l4 l6; do
        awk -v k="$k" -v l4="$l4" -v l6="$l6" -v m="$MODE" '$1 == k {
            d = ($5 == "-") ? "-" : int(($5 - $4) / 1e6); t = ($6 == "-" || $5 == "-") ? "-" : int(($6 - $5) / 1e6)
            r = ($8 == "-") ? "-" : int(($8 - $7) / 1e6)
            printf "[%s]     %2d  %9s  %9s  %12s  %9d  %9d\n", m, k, d, t, r, l4, l6 }' "$CYCLES_FILE"
    done
}

# The program's CPU time as the process's own accounts have it (/proc/PID/stat: utime + stime of
# every thread it ever had, in clock ticks), in ms.
stat_cpu_ms() {
    local stat
    read -r stat 2>/dev/null <"/proc/$APP/stat" || { echo 0; return; }
    set -- ${stat##*) }
    echo $(((${12} + ${13}) * 1000 / CLK_TCK))
}
CLK_TCK=$(getconf CLK_TCK 2>/dev/null || echo 100)
# The run time the scheduler counts for the threads that live now, in ns.
task_cpu_ns() { cat /proc/"$APP"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
# per_second AMOUNT NS [DIVISOR]: AMOUNT / DIVISOR per second of NS, two decimals.
per_second() { awk -v a="$1" -v t="$2" -v d="${3:-1}" 'BEGIN { printf "%.2f", a / d / (t / 1e9) }'; }

# The cost of watching: CPU time of all the program's threads, its memory, and how late the
# 500 ms monitor ticks come, seen from outside as the echoes they send through the tunnel to its
# far end, the server's tunnel address, where they arrive.
scenario4() {
    local gen addr cpu0 cpu1 t0 t1
    gen=$(helper_last_gen)
    addr=10.8.0.1
    say "scenario 4: ${QUIET_S} s of quiet watching (our tunnel address $(vpn_address), probed: $addr)"
    ip netns exec $S "$CAPTURE" --echoes >"$W/echo.cap" 2>/dev/null &
    local cap=$!
    wait_until 5000 grep -q READY "$W/echo.cap"
    local stat0 stat1 tasks0 tasks1
    tasks0=$(ls /proc/"$APP"/task 2>/dev/null)
    cpu0=$(task_cpu_ns)
    stat0=$(stat_cpu_ms)
    t0=$(now_ns)
    nap "$QUIET_S"
    cpu1=$(task_cpu_ns)
    stat1=$(stat_cpu_ms)
    t1=$(now_ns)
    tasks1=$(ls /proc/"$APP"/task 2>/dev/null)
    kill "$cap" 2>/dev/null
    wait "$cap" 2>/dev/null
    figure quiet_seconds "$QUIET_S"
    figure quiet_cpu_ms $(((cpu1 - cpu0) / 1000000))
    figure quiet_cpu_percent "$(awk -v c=$((cpu1 - cpu0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.3f", 100 * c / t }')"
    figure quiet_sched_ms_per_s "$(per_second $(((cpu1 - cpu0) / 1000)) $((t1 - t0)) 1000)"
    figure quiet_stat_ms_per_s "$(per_second $((stat1 - stat0)) $((t1 - t0)))"
    # A thread that ends in the window takes all its run time out of the schedstat sum.
    figure quiet_threads_ended "$(comm -23 <(sort <<<"$tasks0") <(sort <<<"$tasks1") | grep -c .)"
    figure rss_kb "$(awk '/^VmRSS/ { print $2 }' /proc/"$APP"/status)"
    figure rss_peak_kb "$(awk '/^VmHWM/ { print $2 }' /proc/"$APP"/status)"
    figure threads "$(awk '/^Threads/ { print $2 }' /proc/"$APP"/status)"
    # A burst of echoes is one tick; its lateness is how much later than 500 ms after the one
    # before it began.
    : >"$W/lateness"
    awk -v a="$addr" -v out="$OUT/figures" -v lates="$W/lateness" '
        $1 == "I" && $5 == a { n++
            if (last == "" || $2 - last > 100000000) {
                if (start != "") { v = ($2 - start) / 1e6 - 500; if (v > -0.05 && v < 0.05) v = 0; printf "%.1f\n", v > lates }
                start = $2; ticks++
            }
            last = $2 }
        END { printf "quiet_echoes %d\nquiet_ticks %d\n", n, ticks >> out }' "$W/echo.cap"
    figure tick_late_p50_ms "$(percentile 50 <"$W/lateness")"
    figure tick_late_max_ms "$(percentile 100 <"$W/lateness")"
    check "quiet watching: no drop, the same helper still runs" equals "$(helper_last_gen)" "$gen"
    check "quiet watching: the monitor kept probing the tunnel's far end through the tunnel" test -s "$W/lateness"
}

program_ends() {
    check "Quit: the program ends" wait_until $RESTART_LIMIT_MS program_gone
    program_gone || return
    wait "$APP"
    local rc=$?
    figure program_exit_status $rc
    check "Quit: the program exits with status 0" equals "$rc" 0
}

scenario5() {
    local win gen
    win=$(main_window)
    check "window: the main window is on the screen" test -n "$win"
    [ -n "$win" ] || return
    screenshot window-watching
    if [ "$EXCLUSIVE" = 1 ]; then
        say "scenario 5: Stop, Start, then Quit with \"OFF/quit\" ticked"
        gen=$(helper_last_gen)
        click "$win" cmdArreter
        check "Stop: the helper is terminated" wait_until $TERMINATION_LIMIT_MS not_alive "$(helper_pid "$gen")"
        check "Stop: the VPN is hung up" wait_until $ROUTE_LIMIT_MS vpn_inactive
        check "Stop: the default routes through the box are restored" wait_until $ROUTE_LIMIT_MS both_box_routes
        screenshot window-stopped
        click "$win" cmdDemarrer
        check "Start: the helper is started again" wait_until $RESTART_LIMIT_MS helper_started $((gen + 1))
        check "Start: the VPN is connected" vpn_active
        check "Start: the default routes through the box are deleted" wait_until $ROUTE_LIMIT_MS no_box_routes
        click "$win" cmdQuitter
        program_ends
        check "Quit with \"OFF/quit\": the VPN is hung up" wait_until $ROUTE_LIMIT_MS vpn_inactive
        check "Quit with \"OFF/quit\": the default routes through the box are restored" \
            wait_until $ROUTE_LIMIT_MS both_box_routes
        check "Quit with \"OFF/quit\": the route has its metric 100" box_route_metric_is 100
    else
        say "scenario 5: Quit with \"OFF/quit\" unticked"
        click "$win" chkDecoOFF
        screenshot window-off-unticked
        click "$win" cmdQuitter
        program_ends
        check "Quit without \"OFF/quit\": the VPN stays connected" vpn_active
        check "Quit without \"OFF/quit\": the default route through the box stays" box_route
    fi
    say "after quitting: routes $(default_routes | tr '\n' ';') active: $(nmc -t -f NAME,TYPE connection show --active | tr '\n' ' ')"
}

fig() { awk -v k="$1" '$1 == k { print $2 }' "$OUT/figures"; }

# NetworkManager grants nothing to an ordinary user here: the program says why it cannot run, and
# ends once that is read, having written nothing.
run_refusal() {
    local box
    refusal_box() { XDO search --name '^VPN Tessavon$' 2>/dev/null | head -1; }
    refusal_shown() { [ -n "$(refusal_box)" ]; }
    check "refusal: a message box titled \"VPN Tessavon\" shows" wait_until 30000 refusal_shown
    box=$(refusal_box)
    screenshot refusal
    check "refusal: no main window shows" test -z "$(main_window)"
    [ -n "$box" ] && XDO key --window "$box" Return
    check "refusal: the program ends once the box is answered" wait_until 20000 program_gone
    program_gone && wait "$APP"
    find "$PROG" "$W/home" -type f -exec sha256sum {} + 2>/dev/null | sort >"$W/files-after"
    check "refusal: nothing was written (program folder and home unchanged)" \
        cmp -s "$W/files-before" "$W/files-after"
    check "refusal: the VPN was never dialled" vpn_inactive
    ! grep -q '^FAIL' "$OUT/checks"
}

run_scenarios() {
    scenario_start
    if helper_started 1; then
        scenario1
        scenario2
        figures_of_cycles
        checks_of_cycles
        if program_alive; then
            scenario4
            scenario5
        else
            check "the program is still running after the drops" false
        fi
    fi
    ! grep -q '^FAIL' "$OUT/checks"
}

# The checks over every drop of a world: nothing missed, nothing outside the tunnel.
checks_of_cycles() {
    if [ "$SCENARIOS" != drops ]; then
        figure settle_drops $SETTLE_DROPS
        check "no drop is declared on a tunnel that came back, before the next outage" equals $SETTLE_DROPS 0
    fi
    check "no termination was missed" equals "$MISSED_TERMINATIONS" 0
    # With the tunnel up its own default route (metric 50) carries everything; the route
    # given back after a drop must not get in front of it.
    check "no IPv4 datagram left outside the tunnel after a restart" \
        equals "$(awk '$1 == "leak4_after_restart" { print $2 }' "$OUT/figures")" 0
    local fam
    if [ "$EXCLUSIVE" = 1 ]; then
        for fam in 4 6; do
            check "exclusive mode: no IPv$fam datagram of the managed helper left outside the tunnel before its termination" \
                equals "$(fig leak${fam}_before_termination)" 0
            check "exclusive mode: no IPv$fam datagram of the managed helper left outside the tunnel after its restart" \
                equals "$(fig leak${fam}_after_restart)" 0
            check "exclusive mode: no IPv$fam datagram of the other helper left outside the tunnel while the VPN was up" \
                equals "$(fig free${fam}_up)" 0
        done
    fi
    if [ "$BLOCKING" = 1 ]; then
        for fam in 4 6; do
            check "blocking: no IPv$fam datagram of the other helper left outside the tunnel from a drop to the reconnection" \
                equals "$(fig free${fam}_outage)" 0
        done
    fi
    check "the helper's datagrams went through the tunnel while it was up" \
        test "$(awk '$1 == "tunnelled4" { print $2 }' "$OUT/figures")" -gt 0
}

# The line and outage worlds' scenarios.
source "$HERE/scenarios_worlds.sh"
