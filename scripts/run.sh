#!/usr/bin/env bash
# Sets everything up, builds, and starts VPN Tessavon as the desktop user. The executable gets
# the two network capabilities it needs, so it runs without a root window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build"
exe="$root/build/bin/DurEravoduv"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO setcap cap_net_admin,cap_net_raw+ep "$exe"
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ]; then
  exec sudo -u "$SUDO_USER" --preserve-env=DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,DBUS_SESSION_BUS_ADDRESS "$exe"
fi
exec "$exe"
