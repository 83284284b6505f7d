#!/usr/bin/env bash
# Makes the Debian package from this build, checks it with lintian, installs it on this machine,
# starts the installed program on a virtual screen with a notification area, quits it through its
# window, and purges the package again, whatever failed. Everything runs in a network namespace of
# its own, so that the package's sysctl lands there and not on the machine. Exit 77 = skipped.
#
# The program runs as an ordinary user (uid 65534, no capability, no way to gain one) with a home
# folder of the test's, as a desktop session starts it. Its rights check asks NetworkManager on the
# system bus; here a stand-in on a private bus says "yes" to network-control, and the ICMP socket
# opens because the package's sysctl applied in the namespace.
set -u
build=$1
source=$2
out=$3
mkdir -p "$out"
skip() { echo "package: $*, skipped"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root to install a package"
for tool in cpack apt-get dpkg lintian ip Xvfb trayer xdotool xwininfo import getcap setpriv dbus-daemon; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
package=dureravoduv
stand_in=$build/bin/nm_stand_in
[ -x "$stand_in" ] || skip "$stand_in is not built"
user=65534
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
  skip "$package is installed on this machine already; the test leaves it alone"
fi

fail=0
quietly() { "$@" >/dev/null; }
not_running() { ! kill -0 "$1" 2>/dev/null; }
check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; fail=1; fi
}

work=$(mktemp -d)
chmod 755 "$work"
ns=vtpkg$$
installed=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "$installed" ] && dpkg-query -W "$package" >/dev/null 2>&1; then
    ip netns exec "$ns" apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$package" >/dev/null 2>&1 ||
      dpkg --purge "$package" >/dev/null 2>&1
  fi
  ip netns del "$ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM
in_ns() { ip netns exec "$ns" "$@"; }

# The package
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$out/cpack.log" 2>&1 ||
  { echo "package: cpack failed"; cat "$out/cpack.log"; exit 1; }
deb=$(ls "$work"/pkg/*.deb)
cp "$deb" "$out/"
dpkg-deb -c "$deb" >"$out/contents.txt"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size" \
  "$(dpkg-deb -f "$deb" Installed-Size) KiB"
lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1
check "lintian reports no error" test $? -eq 0
grep -E '^[EW]:' "$out/lintian.txt"
check "the dependencies hold NetworkManager" \
  grep -qE '(^|, )network-manager(,|$| )' <(dpkg-deb -f "$deb" Depends)

ip netns add "$ns" || { echo "package: no network namespace"; exit 1; }
in_ns ip link set lo up
check "a fresh namespace keeps the kernel's ping range" \
  test "$(in_ns cat /proc/sys/net/ipv4/ping_group_range | tr -s '\t ' ' ')" = "1 0"

# Installed from inside the namespace: apt has no network to reach, and the package's sysctl
# applies to the namespace.
installed=yes
in_ns apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" \
  >"$out/install.log" 2>&1
rc=$?
[ $rc -eq 0 ] || { echo "package: installation failed"; cat "$out/install.log"; exit 1; }
echo "ok: installed"
exe=/usr/bin/DurEravoduv
check "the executable is in /usr/bin" test -x "$exe"
check "the executable carries no setuid or setgid bit" test -z "$(find "$exe" -perm /6000)"
check "the executable carries no file capability" test -z "$(getcap "$exe")"
check "the sysctl drop-in is applied on install" \
  test "$(in_ns cat /proc/sys/net/ipv4/ping_group_range | tr -s '\t ' ' ')" = "0 2147483647"
for f in /usr/lib/sysctl.d/60-dureravoduv-ping.conf \
  /usr/share/applications/org.example.tessavon.dureravoduv.desktop \
  /usr/share/metainfo/org.example.tessavon.dureravoduv.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/org.example.tessavon.dureravoduv.svg \
  /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/org.example.tessavon.dureravoduv.png; do
  check "installed: $f" test -s "$f"
done
# Whatever the build places beside the executable from the language folder travels too.
for f in "$source"/lang/*; do
  name=$(basename "$f")
  [ -e "$build/bin/$name" ] || continue
  check "installed unchanged: /usr/share/dureravoduv/$name" cmp -s "$f" "/usr/share/dureravoduv/$name"
done
if command -v desktop-file-validate >/dev/null; then
  check "the desktop entry validates" \
    desktop-file-validate /usr/share/applications/org.example.tessavon.dureravoduv.desktop
fi
if command -v appstreamcli >/dev/null; then
  check "the AppStream metadata validates" quietly appstreamcli validate --no-net \
    /usr/share/metainfo/org.example.tessavon.dureravoduv.metainfo.xml
fi

# The installed program on a virtual screen with a notification area, its NetworkManager a stand-in
home=$work/home
mkdir -p "$home" "$work/bus"
chown $user:$user "$home" "$work/bus"
ip netns exec "$ns" setpriv --reuid $user --regid $user --clear-groups dbus-daemon --session --fork \
  --address="unix:path=$work/bus/system" --print-pid >"$work/bus.pid" ||
  { echo "package: no private bus"; exit 1; }
pids+=("$(cat "$work/bus.pid")")
ip netns exec "$ns" setpriv --reuid $user --regid $user --clear-groups "$stand_in" \
  "unix:path=$work/bus/system" yes >"$work/stand-in.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/stand-in.out" && break; sleep 0.05; done
check "the stand-in NetworkManager is on the private bus" grep -q ready "$work/stand-in.out"
shipped=$(ls -A /usr/share/dureravoduv)
# Started without a shell function in between, so that $! is the process itself.
ip netns exec "$ns" Xvfb -displayfd 3 -screen 0 1024x600x24 -nolisten tcp 3>"$work/display" \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(cat "$work/display")
X() { in_ns env DISPLAY="$display" "$@"; }
ip netns exec "$ns" env DISPLAY="$display" trayer --edge top --align right --widthtype pixel --width 96 --heighttype pixel --height 32 \
  --transparent false --tint 0xdddddd --SetDockType true >/dev/null 2>&1 &
pids+=($!)
sleep 1
ip netns exec "$ns" setpriv --reuid $user --regid $user --clear-groups --bounding-set=-all \
  --no-new-privs env -i DISPLAY="$display" HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  QT_QPA_PLATFORM=xcb DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/bus/system" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus/none" "$exe" >"$out/program.log" 2>&1 &
app=$!
pids+=($app)
win=""
for _ in $(seq 200); do
  win=$(X xdotool search --name '^VPN Tessavon - 1\.4\.14$' 2>/dev/null | head -1)
  [ -n "$win" ] && break
  sleep 0.05
done
check "the main window shows, in French, with no missing-language box in its way" test -n "$win"
if [ -n "$win" ]; then
  sleep 1
  X import -window "$win" "$out/window.png" 2>/dev/null
  # The first-launch prompt ("Premier lancement : cliquez ici pour configurer ...") is text of
  # the installed French language file; without it the box would be blank.
  ink=$(X convert "$out/window.png" -crop 320x30+28+138 -colorspace Gray -threshold 50% \
    -negate -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
  check "the first-launch prompt holds the language file's text ($ink dark pixels)" \
    test "${ink:-0}" -gt 100
  check "the settings folder is the user's own, private" \
    test "$(stat -c %a "$home/.config/dureravoduv" 2>/dev/null)" = 700
  # Quitter, where the window draws it (twips / 15)
  X xdotool mousemove --window "$win" 328 204 click 1
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
  check "Quitter ends the program" not_running "$app"
  if not_running "$app"; then
    wait "$app"
    check "the program exits with status 0" test $? -eq 0
  fi
fi
settings="$home/.config/dureravoduv/VPN Tessavon.ini"
check "the settings are written into the user's folder" grep -qa 'Checkbox0=' "$settings"
check "the language choice and the log stay out of the package's folder" \
  test "$(ls -A /usr/share/dureravoduv)" = "$shipped"
for f in "VPN Tessavon.ini" LangSetting.ini "Déconnexions.log" version.ini; do
  check "nothing written beside the installed program: $f" test ! -e "/usr/bin/$f"
done

in_ns apt-get purge -y -q -o DPkg::Lock::Timeout=300 "$package" >"$out/purge.log" 2>&1
check "the package purges" test $? -eq 0
check "purged: nothing of the package is left" \
  test ! -e "$exe" -a ! -e /usr/share/dureravoduv -a ! -e /usr/lib/sysctl.d/60-dureravoduv-ping.conf
installed=""
[ $fail -eq 0 ] && echo "package: all checks passed" || echo "package: some checks failed"
exit $fail
