#!/usr/bin/env bash
# Installs everything the program, its build and its tests need on Debian 12.
set -euo pipefail
packages=(
  # build
  build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev clang-format
  # the fuzz targets: clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev
  # run: the desktop's opener, fonts close to the designed ones; getcap for the check that nothing
  # of ours carries a capability
  libcap2-bin xdg-utils fonts-liberation fonts-dejavu-core
  # the Debian package: its icons, its checks
  dpkg-dev librsvg2-bin lintian appstream desktop-file-utils
  # the window and tray smoke test
  xvfb xauth trayer xcompmgr x11-utils imagemagick xdotool
  # platform and lab tests: namespaces, a private NetworkManager, a real OpenVPN server
  iproute2 iputils-ping procps dbus network-manager network-manager-openvpn openvpn openssl
)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The lab's "resolved" world runs systemd-resolved unpacked from its package, not installed:
# installing it would take over this machine's /etc/resolv.conf. Its binary is linked against the
# installed systemd's private library, so the package is the installed systemd's own version. The
# lab runs what it unpacks as root: the folder is root's alone.
lab_cache=/var/cache/dureravoduv-lab
systemd_version=$(dpkg-query -W -f='${Version}' systemd 2>/dev/null || true)
if [ -n "$systemd_version" ] && ! [ -e "$lab_cache/systemd-resolved_${systemd_version//:/%3a}_$(dpkg --print-architecture).deb" ]; then
  $SUDO install -d -m 0755 -o root -g root "$lab_cache"
  $SUDO rm -f "$lab_cache"/systemd-resolved_*.deb
  (cd "$lab_cache" && $SUDO apt-get download -q -o APT::Sandbox::User=root "systemd-resolved=$systemd_version") ||
    echo "setup: systemd-resolved $systemd_version could not be downloaded; the lab skips its" \
      "resolved world" >&2
fi

# The echo probes use the ICMP datagram socket as the desktop user; the kernel opens it only to the
# groups of net.ipv4.ping_group_range.
root=$(cd "$(dirname "$0")/.." && pwd)
dropin=60-dureravoduv-ping.conf
installed=/etc/sysctl.d/$dropin
if ! cmp -s "$root/packaging/sysctl/$dropin" "$installed"; then
  $SUDO install -D -m 0644 "$root/packaging/sysctl/$dropin" "$installed"
fi
if [ "$(sysctl -n net.ipv4.ping_group_range 2>/dev/null | tr -s ' \t' ' ')" != "0 2147483647" ]; then
  # A container may not let its sysctls be written; the file still applies at the next boot.
  $SUDO sysctl -q -p "$installed" ||
    echo "setup: net.ipv4.ping_group_range could not be set here (a container?); the echo probes" \
      "need it: sysctl -p $installed on the host" >&2
fi
