# The virtual desktop of the tests that run the real program or the Qt host on a screen (sourced).
# Expects `work`, a folder of the test's own, and `pids`, the processes its clean-up ends.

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
