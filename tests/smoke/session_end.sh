#!/usr/bin/env bash
# The session's end reaches the real program as a signal (SIGTERM at shutdown or from systemctl,
# SIGHUP when the terminal goes, SIGINT from Ctrl+C): it closes as the desktop's logout would,
# saves what a close saves, ends with status 0 and leaves every other byte of its settings file
# as it was. Runs the program on a virtual screen; exit 77 = skipped.
set -u
exe=$1
source "$(dirname "$0")/desktop.sh"
need_tools session_end Xvfb trayer xwininfo cmp
if ! has_program_rights; then
  echo "session_end: needs root or NetworkManager's network-control to pass its rights check, skipped"
  exit 77
fi
start_work
start_screen session_end 1024x600
start_tray

# Windows-1252, CR LF, with what a person or another version may have left in it: a comment, a
# blank line, an unknown key and section, blanks around a value, no line end at the very end.
settings() {
  printf '; r\xe9glages de test\r\n\r\n'
  printf '[Param\xe8tres du VPN]\r\nAdresse IP=10.8.0.2\r\nR\xe9serve =  deux  blancs \r\n'
  printf '[S\xe9curisation du tunnel VPN]\r\nAdresse IP de la passerelle=127.0.0.1\r\nActiver=0\r\n'
  printf '[Autod\xe9marrage]\r\nD\xe9marrer=0\r\n'
  printf '[Param\xe8tres des applications]\r\nNombre d'"'"'applications=1\r\n'
  printf 'Application1=/usr/bin/true\r\nCheckbox0=1\r\nCheckbox1=0\r\n'
  printf '[Param\xe8tres de la fen\xeatre]\r\nLeft=1200\r\nTop=900\r\n'
  printf '[Autre]\r\ncl\xe9=\xe9t\xe9'
}
# The file without the keys a close writes, each in its own section.
without_close_keys() {
  perl -ne '
    BEGIN { %close = ("[Param\xe8tres des applications]" => qr/^Checkbox[0-5]=/,
                      "[Param\xe8tres de la fen\xeatre]" => qr/^(Left|Top)=/,
                      "[Param\xe8tres du VPN]" => qr/^Adresse IP=/) }
    ($line = $_) =~ s/\r?\n$//;
    $section = $line if $line =~ /^\[/;
    print unless exists $close{$section} && $line =~ $close{$section};' "$1"
}

# With job control the program starts as from a terminal: a script's background job would
# ignore SIGINT, and the program keeps a signal ignored that it was started ignoring.
set -m
fail=0
for sig in TERM HUP INT; do
  folder=$work/$sig
  mkdir -p "$folder/tmp"
  mkdir -m 700 "$folder/run"  # the single-instance lock of this start alone
  cp "$exe" "$folder/DurEravoduv"
  cp "$(dirname "$exe")"/*.lng "$(dirname "$exe")/LangSetting.ini" "$folder/"
  settings >"$folder/VPN Tessavon.ini"
  cp "$folder/VPN Tessavon.ini" "$work/before.ini"
  # No bus at all, as on a machine where nothing runs: no NetworkManager of the host is touched.
  DBUS_SESSION_BUS_ADDRESS="unix:path=$folder/no-session-bus" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$folder/no-system-bus" \
    XDG_RUNTIME_DIR="$folder/run" TMPDIR="$folder/tmp" QT_QPA_PLATFORM=xcb "$folder/DurEravoduv" >"$folder/program.log" 2>&1 &
  app=$!
  pids+=($app)
  shown=""
  for _ in $(seq 200); do
    xwininfo -root -tree 2>/dev/null | grep -q '"VPN Tessavon - 1.4.14"' && { shown=1; break; }
    sleep 0.05
  done
  [ -n "$shown" ] || { echo "session_end: SIG$sig: the window never appeared"; cat "$folder/program.log"; exit 1; }
  sleep 1
  kill -"$sig" "$app"
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    echo "session_end: SIG$sig: the program did not end"; kill -KILL "$app"; fail=1; continue
  fi
  wait "$app"
  rc=$?
  after="$folder/VPN Tessavon.ini"
  if [ "$rc" -ne 0 ]; then
    echo "session_end: SIG$sig: status $rc"; cat "$folder/program.log"; fail=1
  fi
  # The file had no Checkbox5: only the close adds it.
  if ! LC_ALL=C grep -qE $'^Checkbox5=[01]\r$' "$after"; then
    echo "session_end: SIG$sig: the close saved nothing"; cat "$folder/program.log"; fail=1
  fi
  if ! cmp -s <(without_close_keys "$work/before.ini") <(without_close_keys "$after"); then
    echo "session_end: SIG$sig: bytes the close does not write changed:"
    diff <(without_close_keys "$work/before.ini" | od -c) <(without_close_keys "$after" | od -c) | head -20
    fail=1
  fi
  [ $fail = 0 ] && echo "session_end: SIG$sig: status 0, settings saved, every other byte kept"
done
exit $fail
