# The scenarios of the line worlds and of the outage worlds (sourced by scenarios.sh, whose
# helpers they use).

# ------------------------------------------------------------------------------ the line worlds
# A number from a "name value" file, "-" when it has none.
stat_of() { awk -v k="$2" '$1 == k { print $2; found = 1 } END { if (!found) print "-" }' "$1" 2>/dev/null || echo -; }

# The watch of a live server over a far, lossy or busy line: every drop declared and every kill of
# the managed helper in that time is false. Its CPU time is taken as from outside.
line_watch() {
    local gen drops0 drops kills cpu0 cpu1 t0 t1 sent0 sent1
    gen=$(helper_last_gen)
    drops0=$(log_count déconnexion)
    say "line: watching a live server for ${LINE_S} s"
    cpu0=$(stat_cpu_ms)
    sent0=$(stat_of "$W/sink.stats" bytes)
    t0=$(now_ns)
    # The uplink's queue, looked at once a second, in ms of the line's rate.
    : >"$W/uplink.queue"
    if [ -n "$UPLINK" ]; then
        local end=$(($(now_ns) + LINE_S * 1000000000))
        while [ "$(now_ns)" -lt "$end" ]; do
            nap 1
            uplink_backlog_ms >>"$W/uplink.queue"
        done
    else
        nap "$LINE_S"
    fi
    cpu1=$(stat_cpu_ms)
    sent1=$(stat_of "$W/sink.stats" bytes)
    t1=$(now_ns)
    drops=$(($(log_count déconnexion) - drops0))
    # Each generation after the first is a helper that was killed and started again; one killed
    # and not yet started again shows as a dead last generation.
    kills=$(($(helper_last_gen) - gen))
    current_helper_alive || kills=$((kills + 1))
    figure line_seconds "$LINE_S"
    figure line_drops "$drops"
    figure line_kills "$kills"
    figure line_stat_ms_per_s "$(per_second $((cpu1 - cpu0)) $((t1 - t0)))"
    if [ "$sent0" != - ] && [ "$sent1" != - ]; then
        figure line_upload_kbit_s "$(per_second $(((sent1 - sent0) * 8)) $((t1 - t0)) 1000)"
    fi
    say "line: $drops drops declared, $kills kills of the helper while the server was alive"
    check "line: no drop is declared while the server is alive" equals "$drops" 0
    check "line: the managed helper is never killed while the server is alive" equals "$kills" 0
    line_figures
}

# The bytes waiting in the uplink's shaper, as ms of its rate.
uplink_backlog_ms() {
    tc -s -n $B qdisc show dev ${TAG}b1 2>/dev/null | awk -v kbit="$UPLINK_KBIT" '
        $1 == "qdisc" { tbf = ($2 == "tbf") }
        tbf && $1 == "backlog" { v = $2; sub(/b$/, "", v); m = 1
            if (v ~ /K$/) { m = 1024; sub(/K$/, "", v) } else if (v ~ /M$/) { m = 1048576; sub(/M$/, "", v) }
            printf "%d\n", v * m * 8 / kbit; exit }'
}

# What the line really was: its round trip through the tunnel as echoes of root see it (after the
# watch, so that they never count as the program's evidence), the relay's losses each way, the
# uplink's queue.
line_figures() {
    local rtts in lost way
    rtts=$(ip netns exec $C ping -n -q -c 1 -W 1 10.8.0.1 >/dev/null 2>&1
        ip netns exec $C ping -n -c 20 -i 0.2 -W 5 10.8.0.1 2>/dev/null | sed -n 's/.*time=\([0-9.]*\) ms.*/\1/p')
    figure line_rtt_p50_ms "$(percentile 50 <<<"$rtts")"
    figure line_rtt_max_ms "$(percentile 100 <<<"$rtts")"
    figure line_rtt_answered "$(grep -c . <<<"$rtts")/20"
    if [ -s "$W/relay.stats" ]; then
        for way in up down; do
            in=$(stat_of "$W/relay.stats" ${way}_in)
            lost=$(stat_of "$W/relay.stats" ${way}_lost)
            figure line_lost_${way}_percent "$(awk -v i="$in" -v l="$lost" 'BEGIN { printf "%.1f", i ? 100 * l / i : 0 }')"
        done
    fi
    if [ -n "$UPLINK" ]; then
        tc -s -n $B qdisc show dev ${TAG}b1 >"$W/uplink.stats" 2>&1
        figure uplink_queue_p50_ms "$(percentile 50 <"$W/uplink.queue")"
        figure uplink_queue_max_ms "$(percentile 100 <"$W/uplink.queue")"
        figure uplink_dropped "$(awk '$1 == "qdisc" && $2 == "tbf" { t = 1 } t && /dropped/ { sub(/,/, "", $7); print $7; exit }' "$W/uplink.stats")"
    fi
}

run_line() {
    scenario_start
    if helper_started 1; then
        line_watch
        say "line: $LINE_KILLS kills of the server, each back at once"
        cycles_in_a_row 1 "$LINE_KILLS" 0 "line"
        figures_of_cycles
        checks_of_cycles
    fi
    ! grep -q '^FAIL' "$OUT/checks"
}

# ------------------------------------------------------------------------------ the outage worlds
# What the reconnection loop's attempts looked like from the box, one line an outage:
#   k <server back -> the client's next datagram to it, ms> <longest silence toward the server
#   while it was away, ms> <datagrams toward it while away>
# The silence counts from the helper's termination, once the drop was declared: before it the
# tunnel of the dead server still talks. An outage that no helper saw begin (the server away at
# the program's start, "-" for the helper's pid) counts from the program's start.
attempts_of_outages() {
    awk -v clear="$CLEAR_IF" 'FNR == NR { k[NR] = $1; term[NR] = ($3 == "-") ? $4 : $6; back[NR] = $7; n = NR; next }
        $1 == "V" && $3 == clear { t[++m] = $2 }
        END {
            for (i = 1; i <= n; i++) {
                if (term[i] == "-" || back[i] == "-") continue
                first = "-"; gap = 0; sends = 0; prev = ""
                for (j = 1; j <= m; j++) {
                    if (t[j] < term[i]) continue
                    if (t[j] >= back[i]) { first = int((t[j] - back[i]) / 1000000); break }
                    sends++
                    if (prev != "" && t[j] - prev > gap) gap = t[j] - prev
                    prev = t[j]
                }
                if (prev != "" && back[i] - prev > gap) gap = back[i] - prev
                printf "%d %s %d %d\n", k[i], first, gap / 1000000, sends
            }
        }' "$CYCLES_FILE" "$W/box.cap" >"$W/attempts"
    say "attempts: k  back→next datagram to the server (ms)  longest silence while away (ms)  datagrams while away"
    sed "s/^/[$MODE]     /" "$W/attempts"
}

# The server already away when the program starts (staticfirst): NetworkManager brings the
# tunnel up all the same, and nothing may count as connected until the server is started,
# FIRST_AWAY_S after the program. One line in the cycles file, with no helper to terminate.
first_away() {
    local half=$((FIRST_AWAY_S * 500)) t_back t_restart cpu0 t_cpu0
    say "first start: the server away for ${FIRST_AWAY_S} s from the program's start"
    look_while_away $((half - $(ms_since "$T_PROGRAM")))
    screenshot window-no-server
    # The second half only: the first holds the program's own start.
    cpu0=$(stat_cpu_ms) t_cpu0=$(now_ns)
    look_while_away $((2 * half - $(ms_since "$T_PROGRAM")))
    echo "1 $(awk -v c="$(($(stat_cpu_ms) - cpu0))" -v ns="$(($(now_ns) - t_cpu0))" \
        'BEGIN { printf "%.2f", (ns > 0 ? c * 1e9 / ns : 0) }')" >>"$W/away_cpu"
    check "first start: no look while the server was away saw a helper" equals "$HELPER_LOOKS" 0
    check "first start: no helper was started while the server was away" equals "$(helper_last_gen)" ""
    check "first start: nothing is logged as connected while the server is away" log_exactly connexion 0
    outage_end
    t_back=$(now_ns)
    scenario_start
    t_restart=$(helper_start_ns 1)
    [ -n "$t_restart" ] || { t_restart=- MISSED_RESTARTS=1; }
    [ "$t_restart" = - ] ||
        check "first start: the helper is not started before the server is" test "$t_restart" -ge "$t_back"
    echo "1 0 - $T_PROGRAM - - $t_back $t_restart 1" >>"$CYCLES_FILE"
    # A tunnel proven late is watched like any other: no drop declared while its server lives,
    # and its server's death seen. That kill, the server back at once, is no outage of the
    # table's: its line goes beside.
    if [ "$t_restart" != - ]; then
        DROPS_SETTLED=$(log_count déconnexion)
        CYCLES_FILE=$W/cycles-after cycle 2 0
    fi
    T_END2=$(now_ns)
}

run_outages() {
    if [ "$FIRST_AWAY_S" -gt 0 ]; then
        first_away
    else
        scenario_start
        if helper_started 1; then
            say "outages: $OUTAGES times the $AWAY away for ${OUTAGE_S} s"
            cycles_in_a_row 1 "$OUTAGES" "$OUTAGE_S" "outages"
        fi
    fi
    if helper_started 1; then
        figures_of_cycles
        checks_of_cycles
        attempts_of_outages
    fi
    figure looks "$LOOKS"
    figure helper_looks "$HELPER_LOOKS"
    figure nm_looks "$NM_LOOKS"
    figure up_looks "$UP_LOOKS"
    # The world is what it says: its tunnel comes up without its server.
    [ "$VPN_KEY" = static ] &&
        check "NetworkManager had the VPN activated while its server was away" test "$UP_LOOKS" -gt 0
    ! grep -q '^FAIL' "$OUT/checks"
}
