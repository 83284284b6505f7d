#!/usr/bin/env bash
# Sets everything up, builds, and starts VPN Tessavon as the desktop user. The program carries no
# capability: its rights are NetworkManager's permissions and the ICMP datagram socket, so any local
# user who could load code into it (Qt and GTK plugin variables, fontconfig, D-Bus) gains nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build/bin/DurEravoduv"
"$root/scripts/setup.sh"
# An executable left by an older version of this script may still carry the capabilities it was
# given then; a freshly linked file carries none.
if [ -e "$exe" ] && [ -n "$(getcap "$exe" 2>/dev/null)" ]; then
  rm -f "$exe"
fi
"$root/scripts/build.sh" "$root/build"
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,DBUS_SESSION_BUS_ADDRESS "$exe"
fi
exec "$exe"
