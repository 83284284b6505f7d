# Small helpers of the lab scripts (sourced). They expect MODE, T0 and OUT of the world.

# Nanoseconds of the wall clock, the clock the helper and the capture stamp their lines with; taken
# from bash itself so that polling loops start no process.
now_ns() { echo $((${EPOCHREALTIME/./} * 1000)); }
ms_since() { echo $((($(now_ns) - $1) / 1000000)); }
say() { echo "[$MODE +$(ms_since "$T0") ms] $*"; }
die() {
    say "FAIL: $*"
    echo "FAIL world: $*" >>"$OUT/checks"
    exit 1
}

# A pause without starting a process: the fixture polls at millisecond scale.
exec {NAP_FD}<> <(:)
nap() { read -r -t "$1" -u "$NAP_FD" _ 2>/dev/null || true; }

# wait_until MS COMMAND...: true as soon as COMMAND succeeds, false after MS milliseconds.
wait_until() {
    local deadline=$((${EPOCHREALTIME/./} + $1 * 1000))
    shift
    while :; do
        "$@" && return 0
        [ "${EPOCHREALTIME/./}" -lt "$deadline" ] || return 1
        nap 0.02
    done
}

# A process counts as gone once it has ended, reaped or not. Only a process that no longer exists
# or a stat line read whole that says "zombie" counts: /proc/<pid>/stat is produced anew on each
# read and can come back cut short while the process runs.
not_alive() {
    local stat
    kill -0 "$1" 2>/dev/null || return 0
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
    stat=${stat##*) }
    case ${stat%% *} in Z | X) return 0 ;; esac
    return 1
}

# check WHAT COMMAND...: records PASS or FAIL for one behaviour.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "PASS $what" >>"$OUT/checks"
    else
        echo "FAIL $what" >>"$OUT/checks"
        say "FAIL: $what"
    fi
}
figure() { echo "$1 $2" >>"$OUT/figures"; }

# percentile P < numbers: the nearest-rank percentile, "-" for no numbers.
percentile() {
    sort -n | awk -v p="$1" 'NF { v[++n] = $1 } END {
        if (n == 0) { print "-"; exit }
        r = int((p * n + 99) / 100); if (r < 1) r = 1; if (r > n) r = n; print v[r] }'
}
