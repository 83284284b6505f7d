#!/usr/bin/env bash
# Starts the real program on a virtual screen with a notification area, takes a screenshot of the
# main window and the tray, and checks the process stays alive. Exit 77 = skipped.
set -u
exe=$1
source "$(dirname "$0")/desktop.sh"
out=$2
mkdir -p "$out"
need_tools smoke Xvfb trayer import xwininfo
if ! has_program_rights; then
  echo "smoke: needs root or NetworkManager's network-control to pass its rights check, skipped"
  exit 77
fi
# A program folder of its own, so the test never touches a user's settings.
folder=$(mktemp -d)
cp "$exe" "$folder/DurEravoduv"
cp "$(dirname "$exe")"/*.lng "$(dirname "$exe")/LangSetting.ini" "$folder/"
start_work "$folder"
start_screen smoke 1024x600
start_tray
start=$(date +%s%N)
# The single-instance lock of this run alone: a runtime folder of its own, private as the
# desktop session makes it.
mkdir -m 700 "$folder/run"
XDG_RUNTIME_DIR=$folder/run TMPDIR=$folder QT_QPA_PLATFORM=xcb "$folder/DurEravoduv" >"$out/program.log" 2>&1 &
app=$!
pids+=($app)
shown=""
for _ in $(seq 100); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"VPN Tessavon - 1.4.14"'; then
    shown=$(( ($(date +%s%N) - start) / 1000000 )); break
  fi
  sleep 0.05
done
[ -n "$shown" ] || { echo "smoke: the main window never appeared"; cat "$out/program.log"; exit 1; }
sleep 2
kill -0 "$app" 2>/dev/null || { echo "smoke: the program died"; cat "$out/program.log"; exit 1; }
rss=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
import -window root "$out/screen.png"
echo "smoke: window shown after ${shown} ms, resident memory ${rss} kB, screenshot $out/screen.png"
exit 0
