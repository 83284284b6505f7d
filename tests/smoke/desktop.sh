# The virtual desktop of the tests that run the real program or the Qt host on a screen (sourced).
# start_work makes `work`, a folder of the test's own, and `pids`, the processes its clean-up ends.

# need_tools NAME TOOL...: the test is skipped (77) when one of the tools is missing.
need_tools() {
  local name=$1
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool missing, skipped"; exit 77; }
  done
}

# start_work [FOLDER...]: the work folder and the list of background processes; at the test's
# exit every process of `pids` is ended and the work folder and the FOLDERs are removed.
start_work() {
  work=$(mktemp -d)
  pids=()
  cleanup_folders=("$work" "$@")
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null
        rm -rf "${cleanup_folders[@]}"' EXIT
}

# The program's rights check passes as root, or where NetworkManager grants network-control.
has_program_rights() {
  [ "$(id -u)" -eq 0 ] || nmcli -t general permissions 2>/dev/null |
    grep -qx 'org.freedesktop.NetworkManager.network-control:yes'
}

# start_screen NAME WIDTHxHEIGHT [Xvfb options]: a virtual screen on a display the server picks
# itself (so parallel tests never meet), DISPLAY exported once it answers.
start_screen() {
  local name=$1 size=$2
  shift 2
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "$name: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=:$(head -n1 "$work/display")
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}

# A notification area in the top right corner, as a desktop's panel has one.
start_tray() {
  trayer --edge top --align right --widthtype pixel --width 96 --heighttype pixel --height 32 \
    --transparent false --tint 0xdddddd --SetDockType true >"$work/trayer.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    xwininfo -root -tree 2>/dev/null | grep -qi '"panel"\|trayer' && break
    sleep 0.1
  done
  sleep 1
}
