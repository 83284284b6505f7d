#!/usr/bin/env bash
# Installs everything the program, its build and its tests need on Debian 12.
set -euo pipefail
packages=(
  # build
  build-essential cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev clang-format
  # run: the capabilities tool, the desktop's opener, fonts close to the designed ones
  libcap2-bin xdg-utils fonts-liberation fonts-dejavu-core
  # the Debian package: its icons, its checks
  dpkg-dev librsvg2-bin lintian appstream desktop-file-utils
  # the window and tray smoke test
  xvfb xauth trayer xcompmgr x11-utils imagemagick xdotool
  # platform and lab tests: namespaces, a private NetworkManager, a real OpenVPN server
  iproute2 iputils-ping procps dbus network-manager network-manager-openvpn openvpn openssl
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
