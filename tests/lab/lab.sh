#!/usr/bin/env bash
# The lab: the real DurEravoduv against a real NetworkManager and OpenVPN, in worlds that run side
# by side (world.sh builds each and says what each mode is): exclusive mode ("excl"), none
# ("open"), exclusive with an ordinary VPN profile ("ordinary"), exclusive that blocks the
# internet while the VPN is away ("block"), a NetworkManager that refuses the user ("refuse"),
# the lines ("far", "lossy", "busy") and the outages ("away5", "away30", "away120" and its
# replicas, "link30"; "static5", "static30", "static120", "staticfirst" with a tunnel that comes up
# without its server). Prints the figures of every scenario in tables at the end and fails when a
# behaviour check failed; it asserts behaviour, never a time.
#
# Usage: lab.sh PROGRAM HELPER CAPTURE RESULTS        exit 0 passed, 1 failed, 77 skipped
# The line's relay and the upload's sink (labrelay, labsink) are taken from beside HELPER.
# Environment: LAB_CYCLES (20), LAB_QUIET_S (90), LAB_LINE_S (180), LAB_LINE_KILLS (5),
# LAB_OUTAGES (5, or 2 for outages over a minute), LAB_MODES (every world), LAB_DEADLINE_S (1320,
# or 3600 when LAB_LINE_S or LAB_OUTAGES ask for the long form).
# One compound command, read whole before it runs: an edit of this file during a run cannot
# derail the run.
{
set -u
export LC_ALL=C.UTF-8
# The network tools live in the administrator's folders, which a test runner's PATH may lack.
export PATH=/usr/sbin:/sbin:/usr/bin:/bin${PATH:+:$PATH}
PROGRAM=${1:?usage: lab.sh PROGRAM HELPER CAPTURE RESULTS}
HELPER=${2:?} CAPTURE=${3:?} RESULTS=${4:?}
HERE=$(cd "$(dirname "$0")" && pwd)
# For its percentile.
MODE=lab T0=0 OUT=
source "$HERE/lablib.sh"
# The two-minute outages take longest: in the short form three worlds share them out.
MODES=${LAB_MODES:-excl open ordinary block refuse far lossy busy away5 away30 away120 away120-2 away120-3 link30 static30}
# Below CTest's own time-out, so that the clean-up always runs before anyone kills this script.
# The long form runs by hand and gets an hour.
DEADLINE_S=${LAB_DEADLINE_S:-$([ -n "${LAB_LINE_S:-}${LAB_OUTAGES:-}" ] && echo 3600 || echo 1320)}

skip() { echo "lab: SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces, NetworkManager and the program's rights"
for tool in ip nmcli NetworkManager dbus-daemon openvpn openssl ss iconv Xvfb xdotool awk setpriv sha256sum; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /usr/lib/NetworkManager/VPN/nm-openvpn-service.name ] || skip "network-manager-openvpn is not installed"
[ -d /etc/NetworkManager/system-connections ] || skip "NetworkManager has no system-connections folder"
getent passwd 65534 >/dev/null || skip "no account with uid 65534 to run the managed helper as"
RELAY=$(dirname "$HELPER")/labrelay SINK=$(dirname "$HELPER")/labsink
for f in "$PROGRAM" "$HELPER" "$CAPTURE" "$RELAY" "$SINK"; do [ -x "$f" ] || skip "$f is not built"; done
command -v tc >/dev/null || skip "tc is not installed"
command -v ping >/dev/null || skip "ping is not installed"
# Each world's namespaces carry one letter of their own after the run's tag.
LETTERS=abcdefghijklmnopqrstuvwxyz
set -- $MODES
[ $# -le ${#LETTERS} ] || { echo "lab: at most ${#LETTERS} worlds at once" >&2; exit 1; }

TAG=vtl$$
# Namespaces of earlier runs that were killed before they could clean up.
for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }' | grep -E '^vtl[0-9]+[a-z][cbsi]$'); do
    owner=${ns#vtl}
    owner=${owner%??}
    kill -0 "$owner" 2>/dev/null && continue
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null && echo "lab: removed $ns left by an earlier run"
done
ip netns add ${TAG}probe 2>/dev/null || skip "network namespaces cannot be created here"
ip netns del ${TAG}probe

rm -rf "$RESULTS"
mkdir -p "$RESULTS"
pids=()
watchdog=
finish() {
    local p ns
    [ -n "$watchdog" ] && kill "$watchdog" 2>/dev/null
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    # Whatever a world could not remove itself.
    for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }' | grep "^$TAG"); do
        for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
        ip netns del "$ns" 2>/dev/null
    done
    echo "lab: namespaces of this run left: $(ip netns list | grep -c "^$TAG" || true)"
}
trap finish EXIT
trap 'exit 1' INT TERM

start=$(date +%s)
index=0
for mode in $MODES; do
    LAB_WORLD_INDEX=$index "$HERE/world.sh" "$mode" "$PROGRAM" "$HELPER" "$CAPTURE" "$RESULTS/$mode" \
        "${TAG}${LETTERS:$index:1}" &
    pids+=($!)
    index=$((index + 1))
done
# The worlds end by themselves; this only stops them when they overrun.
# It waits inside bash itself, so that stopping it leaves no process behind.
exec {never}<> <(:)
( read -r -t "$DEADLINE_S" -u $never _ || { echo "lab: deadline of $DEADLINE_S s reached"; kill -TERM "${pids[@]}" 2>/dev/null; } ) &
watchdog=$!
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
kill "$watchdog" 2>/dev/null
wait "$watchdog" 2>/dev/null
pids=() watchdog=
echo "lab: every world done in $(($(date +%s) - start)) s"

# ------------------------------------------------------------------------------ the table
value() { awk -v k="$2" '$1 == k { print $2; found = 1 } END { if (!found) print "-" }' "$RESULTS/$1/figures" 2>/dev/null || echo -; }
# Each table has the worlds of its kind as columns.
COLUMNS_NOW=
row() { # LABEL KEY
    local line mode
    line=$(printf '%-58s' "$1")
    for mode in $COLUMNS_NOW; do line+=$(printf ' %10s' "$(value "$mode" "$2")"); done
    echo "$line"
}
text_row() { # LABEL TEXT...: one text per column
    local line
    line=$(printf '%-58s' "$1")
    shift
    for t; do line+=$(printf ' %10s' "$t"); done
    echo "$line"
}
header() {
    local line mode
    line=$(printf '%-58s' "figure")
    for mode in $COLUMNS_NOW; do line+=$(printf ' %10s' "$mode"); done
    echo "$line"
}
kind_of() { echo "${1%%-*}"; }
DROP_WORLDS= LINE_WORLDS= OUTAGE_KINDS=
for mode in $MODES; do
    case $(kind_of "$mode") in
        far | lossy | busy) LINE_WORLDS+=" $mode" ;;
        away[0-9]* | link[0-9]* | static[0-9]* | staticfirst) case " $OUTAGE_KINDS " in *" $(kind_of "$mode") "*) ;; *) OUTAGE_KINDS+=" $(kind_of "$mode")" ;; esac ;;
        *) DROP_WORLDS+=" $mode" ;;
    esac
done
# The refusal world has no drops to count: its checks say what it showed.
table() {
    [ -n "$DROP_WORLDS" ] && drops_table
    [ -n "$LINE_WORLDS" ] && { echo; lines_table; }
    [ -n "$OUTAGE_KINDS" ] && { echo; outages_table; }
}
drops_table() {
    COLUMNS_NOW=$DROP_WORLDS
    header
    echo "--- scenarios 1 and 2: drops in a row"
    row "drops (cycles)" cycles
    row "missed terminations (must be 0)" missed_terminations
    row "missed restarts (must be 0)" missed_restarts
    for q in p50 p95 max; do row "server killed -> tunnel gone, $q (ms)" death_after_kill_${q}_ms; done
    for q in p50 p95 max; do row "tunnel gone -> helper terminated, $q (ms)" term_after_death_${q}_ms; done
    for q in p50 p95 max; do row "server killed -> helper terminated, $q (ms)" term_after_kill_${q}_ms; done
    for q in p50 p95 max; do row "server back -> helper restarted, $q (ms)" restart_after_back_${q}_ms; done
    row "tunnels that fell before their server was killed" tunnels_fallen_by_themselves
    row "IPv4 datagrams through the tunnel" tunnelled4
    row "IPv4 datagrams outside the tunnel, before termination" leak4_before_termination
    row "IPv4 datagrams outside the tunnel, after restart" leak4_after_restart
    row "IPv4 datagrams outside the tunnel, first start" leak4_first_start
    echo "--- scenario 3: the box offers IPv6"
    row "IPv6 datagrams outside the tunnel, before termination" leak6_before_termination
    row "IPv6 datagrams outside the tunnel, after restart" leak6_after_restart
    row "IPv6 datagrams outside the tunnel, first start" leak6_first_start
    echo "--- the other program (not managed), over the drops"
    row "IPv4 datagrams through the tunnel" free_tunnelled4
    row "IPv4 outside the tunnel, from drop to reconnection" free4_outage
    row "IPv6 outside the tunnel, from drop to reconnection" free6_outage
    row "IPv4 outside the tunnel while the VPN was up" free4_up
    row "IPv6 outside the tunnel while the VPN was up" free6_up
    echo "--- scenario 4: quiet watching"
    row "watched for (s)" quiet_seconds
    row "CPU time of the program (ms)" quiet_cpu_ms
    row "CPU share of one core (%)" quiet_cpu_percent
    row "CPU per second, threads' run time (schedstat, ms/s)" quiet_sched_ms_per_s
    row "CPU per second, utime+stime (/proc/PID/stat, ms/s)" quiet_stat_ms_per_s
    row "threads that ended meanwhile" quiet_threads_ended
    row "resident memory (kB)" rss_kb
    row "resident memory, peak (kB)" rss_peak_kb
    row "threads" threads
    row "monitor ticks seen" quiet_ticks
    row "echoes seen" quiet_echoes
    row "monitor tick lateness, p50 (ms)" tick_late_p50_ms
    row "monitor tick lateness, max = longest UI stall seen (ms)" tick_late_max_ms
    echo "--- scenario 5: stop and quit through the window"
    row "exit status of the program after Quit" program_exit_status
}
lines_table() {
    COLUMNS_NOW=$LINE_WORLDS
    header
    echo "--- the lines: an ordinary profile, a live server watched"
    row "watched for (s)" line_seconds
    row "drops declared while the server lived (must be 0)" line_drops
    row "kills of the managed helper meanwhile (must be 0)" line_kills
    row "CPU per second of watching, utime+stime (ms/s)" line_stat_ms_per_s
    row "round trip through the tunnel, p50 (ms)" line_rtt_p50_ms
    row "round trip through the tunnel, max (ms)" line_rtt_max_ms
    row "echoes of root answered" line_rtt_answered
    row "datagrams the line lost, client to server (%)" line_lost_up_percent
    row "datagrams the line lost, server to client (%)" line_lost_down_percent
    row "upload through the tunnel (kbit/s)" line_upload_kbit_s
    row "uplink queue, p50 of a look a second (ms)" uplink_queue_p50_ms
    row "uplink queue, max (ms)" uplink_queue_max_ms
    row "datagrams the full uplink dropped" uplink_dropped
    echo "--- then the server killed, back at once"
    row "kills" cycles
    row "drops declared between the kills (must be 0)" settle_drops
    row "missed terminations (must be 0)" missed_terminations
    row "missed restarts (must be 0)" missed_restarts
    for q in p50 p95 max; do row "server killed -> helper terminated, $q (ms)" term_after_kill_${q}_ms; done
    for q in p50 p95 max; do row "server back -> helper restarted, $q (ms)" restart_after_back_${q}_ms; done
}
# The outages of one kind, over every replica of its world: "k gen pid t_kill t_dead t_term t_back
# t_restart next" lines, with their column A to column B in ms.
outage_values() { # KIND A B
    local mode
    for mode in $MODES; do
        [ "$(kind_of "$mode")" = "$1" ] && cat "$RESULTS/$mode/cycles" 2>/dev/null
    done | awk -v a="$2" -v b="$3" '$a != "-" && $b != "-" && $a != "" && $b != "" { printf "%d\n", ($b - $a) / 1000000 }'
}
outage_quantile() { percentile "$4" <<<"$(outage_values "$1" "$2" "$3")"; }
away_cpu_quantile() { # KIND Q
    local mode
    for mode in $MODES; do
        [ "$(kind_of "$mode")" = "$1" ] && cat "$RESULTS/$mode/away_cpu" 2>/dev/null
    done | awk '{ print $2 }' | percentile "$2"
}
# A column of the outages' attempts ("k back->next silence sends"), over every replica.
attempt_quantile() { # KIND COLUMN Q
    local mode
    percentile "$3" <<<"$(for mode in $MODES; do
        [ "$(kind_of "$mode")" = "$1" ] && cat "$RESULTS/$mode/attempts" 2>/dev/null
    done | awk -v c="$2" '$c != "-" && $c != "" { print $c }')"
}
outage_sum() { # KIND KEY: a figure summed over the replicas
    local mode v total=0 any=
    for mode in $MODES; do
        [ "$(kind_of "$mode")" = "$1" ] || continue
        v=$(value "$mode" "$2")
        [ "$v" = - ] || { total=$((total + v)); any=1; }
    done
    [ -n "$any" ] && echo $total || echo -
}
outages_table() {
    local k q texts
    COLUMNS_NOW=$OUTAGE_KINDS
    header
    echo "--- the outages: the ordinary profile (away, link) or the static key (static), over every replica of a world"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(for m in $MODES; do [ "$(kind_of "$m")" = "$k" ] && echo x; done | grep -c x)"); done
    text_row "worlds side by side" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" cycles)"); done
    text_row "outages" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" settle_drops)"); done
    text_row "drops declared between the outages (must be 0)" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" missed_terminations)"); done
    text_row "missed terminations (must be 0)" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" missed_restarts)"); done
    text_row "missed restarts (must be 0)" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" looks)"); done
    text_row "looks at the helper's processes while away" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" helper_looks)"); done
    text_row "looks in which the managed helper ran (must be 0)" "${texts[@]}"
    texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_sum "$k" up_looks)/$(outage_sum "$k" nm_looks)"); done
    text_row "looks at NetworkManager: VPN activated while away" "${texts[@]}"
    for q in 50 100; do
        texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_quantile "$k" 4 7 $q)"); done
        text_row "away for, $([ $q = 50 ] && echo p50 || echo max) (ms)" "${texts[@]}"
    done
    for q in 50 95 100; do
        texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_quantile "$k" 4 6 $q)"); done
        text_row "gone -> helper terminated, $([ $q = 100 ] && echo max || echo p$q) (ms)" "${texts[@]}"
    done
    for q in 50 95 100; do
        texts=(); for k in $OUTAGE_KINDS; do texts+=("$(outage_quantile "$k" 7 8 $q)"); done
        text_row "back -> helper running again, $([ $q = 100 ] && echo max || echo p$q) (ms)" "${texts[@]}"
    done
    echo "--- the attempts, as the box saw the computer's datagrams toward the server"
    for q in 50 95 100; do
        texts=(); for k in $OUTAGE_KINDS; do texts+=("$(attempt_quantile "$k" 2 $q)"); done
        text_row "back -> next datagram toward it, $([ $q = 100 ] && echo max || echo p$q) (ms)" "${texts[@]}"
    done
    for q in 50 100; do
        texts=(); for k in $OUTAGE_KINDS; do texts+=("$(away_cpu_quantile "$k" $q)"); done
        text_row "program's CPU while away, $([ $q = 100 ] && echo max || echo p$q) (ms/s)" "${texts[@]}"
    done
    for q in 50 100; do
        texts=(); for k in $OUTAGE_KINDS; do texts+=("$(attempt_quantile "$k" 3 $q)"); done
        text_row "longest silence toward it while away, $([ $q = 100 ] && echo max || echo p$q) (ms)" "${texts[@]}"
    done
}
# Printed, and kept beside the logs: a test runner shows a passing test's output only on request.
echo
table | tee "$RESULTS/table.txt"
echo
fails=0
for mode in $MODES; do
    pass=$(grep -c '^PASS' "$RESULTS/$mode/checks" 2>/dev/null || true)
    fail=$(grep -c '^FAIL' "$RESULTS/$mode/checks" 2>/dev/null || true)
    echo "lab: $mode: ${pass:-0} checks passed, ${fail:-0} failed"
    grep '^FAIL' "$RESULTS/$mode/checks" 2>/dev/null | sed "s/^/lab: $mode: /"
    fails=$((fails + ${fail:-0}))
    [ -s "$RESULTS/$mode/checks" ] || status=1
done
[ $fails = 0 ] || status=1
echo "lab: results and logs in $RESULTS"
exit $status
}
