#!/usr/bin/env bash
# The lab: the real DurEravoduv against a real NetworkManager and OpenVPN, in worlds that run side
# by side (world.sh builds each and says what each mode is): exclusive mode ("excl"), none
# ("open"), exclusive with an ordinary VPN profile ("ordinary"), exclusive that blocks the
# internet while the VPN is away ("block"), and a NetworkManager that refuses the user ("refuse"). Prints the figures of every scenario in one table at the end and fails when a
# behaviour check failed; it asserts behaviour, never a time.
#
# Usage: lab.sh PROGRAM HELPER CAPTURE RESULTS        exit 0 passed, 1 failed, 77 skipped
# Environment: LAB_CYCLES (20), LAB_QUIET_S (60), LAB_MODES ("excl open ordinary block refuse"),
# LAB_DEADLINE_S (1320).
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
MODES=${LAB_MODES:-excl open ordinary block refuse}
# Below CTest's own time-out, so that the clean-up always runs before anyone kills this script.
DEADLINE_S=${LAB_DEADLINE_S:-1320}

skip() { echo "lab: SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces, NetworkManager and the program's rights"
for tool in ip nmcli NetworkManager dbus-daemon openvpn openssl ss iconv Xvfb xdotool awk setpriv sha256sum; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -e /usr/lib/NetworkManager/VPN/nm-openvpn-service.name ] || skip "network-manager-openvpn is not installed"
[ -d /etc/NetworkManager/system-connections ] || skip "NetworkManager has no system-connections folder"
getent passwd 65534 >/dev/null || skip "no account with uid 65534 to run the managed helper as"
for f in "$PROGRAM" "$HELPER" "$CAPTURE"; do [ -x "$f" ] || skip "$f is not built"; done

TAG=vtl$$
# Namespaces of earlier runs that were killed before they could clean up.
for ns in $(ip netns list 2>/dev/null | awk '{ print $1 }' | grep -E '^vtl[0-9]+[xopkr][cbsi]$'); do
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
for mode in $MODES; do
    case $mode in excl) letter=x ;; open) letter=o ;; ordinary) letter=p ;; block) letter=k ;; refuse) letter=r ;; *) letter=${mode:0:1} ;; esac
    "$HERE/world.sh" "$mode" "$PROGRAM" "$HELPER" "$CAPTURE" "$RESULTS/$mode" "${TAG}$letter" &
    pids+=($!)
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
row() { # LABEL KEY
    local line mode
    line=$(printf '%-58s' "$1")
    for mode in $MODES; do line+=$(printf ' %10s' "$(value "$mode" "$2")"); done
    echo "$line"
}
header=$(printf '%-58s' "figure")
for mode in $MODES; do header+=$(printf ' %10s' "$mode"); done
# The refusal world has no drops to count: its checks say what it showed.
table() {
    echo "$header"
    echo "--- scenarios 1 and 2: drops in a row"
    row "drops (cycles)" cycles
    row "missed terminations (must be 0)" missed_terminations
    row "missed restarts (must be 0)" missed_restarts
    for q in p50 p95 max; do row "server killed -> tunnel gone, $q (ms)" death_after_kill_${q}_ms; done
    for q in p50 p95 max; do row "tunnel gone -> helper terminated, $q (ms)" term_after_death_${q}_ms; done
    for q in p50 p95 max; do row "server killed -> helper terminated, $q (ms)" term_after_kill_${q}_ms; done
    for q in p50 p95 max; do row "server back -> helper restarted, $q (ms)" restart_after_back_${q}_ms; done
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
