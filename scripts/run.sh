#!/usr/bin/env bash
# Sets everything up, builds, and starts VPN Tessavon as the desktop user. The program carries no
# capability: its rights are NetworkManager's permissions and the ICMP datagram socket, so any local
# user who could load code into it (Qt and GTK plugin variables, fontconfig, D-Bus) gains nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
exe="$root/build/bin/DurEravoduv"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
# An executable left by an older run.sh may still carry the capabilities it was once given.
if [ -n "$(getcap "$exe" 2>/dev/null)" ]; then
  $SUDO setcap -r "$exe"
fi
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,DBUS_SESSION_BUS_ADDRESS "$exe"
fi
exec "$exe"
