#!/usr/bin/env bash
# Pictures of the program's windows, for a person to look at: the main window stopped and
# connected, the tray icon's menu, the configuration dialog in French and in English, the status
# tile dark and red over a patterned background, the about box and an error report.
#
#   tests/screens/screens.sh [BUILD-FOLDER] [OUT-FOLDER]
#
# BUILD-FOLDER (default: build at the project's root) is a build with the Qt host
# (cmake -S . -B build && cmake --build build); OUT-FOLDER defaults to BUILD-FOLDER/screens.
# The PNGs land there with screens.txt: each picture's window caption (no window manager draws
# it) and what the fit check found (texts that do not fit their controls, controls cut or over
# one another). Needs Xvfb, trayer, xcompmgr and xwininfo (scripts/setup.sh installs them): exit
# 77 when one is missing. Runs on a virtual screen of its own, with a notification area and a
# compositor for the tile's opacity, and takes down everything it started.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/tests/smoke/desktop.sh"
build=${1:-$root/build}
out=${2:-$build/screens}
exe=$build/bin/vt_screens
[ -x "$exe" ] || { echo "screens: $exe missing: build the project with the Qt host first"; exit 1; }
need_tools screens Xvfb trayer xcompmgr xwininfo
mkdir -p "$out"
rm -f "$out"/*.png "$out/screens.txt"

start_work
trap 'exit 1' INT TERM

start_screen screens 1280x800 +extension Composite
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids+=($!)
start_tray

# The program's folder goes to the temporary folder; no session bus, so the icon is the
# notification area's own (XEmbed) and nothing reaches the user's desktop. The bus addresses
# name sockets that do not exist: with no address at all and a DISPLAY, libdbus autolaunches a
# session bus through dbus-launch, and where that is not installed it loses the buffer it read
# the failed child's output into, which LeakSanitizer reports at exit.
mkdir -p "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
env -u QT_QPA_PLATFORMTHEME -u QT_STYLE_OVERRIDE \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/runtime/no-session-bus" \
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/runtime/no-system-bus" \
  TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb \
  timeout 300 "$exe" "$out" &
app=$!
pids+=($app)
wait "$app"
rc=$?
[ "$rc" -eq 0 ] || echo "screens: failed ($rc)"
ls "$out"/*.png 2>/dev/null
exit "$rc"
