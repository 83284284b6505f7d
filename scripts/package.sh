#!/usr/bin/env bash
# Builds the Debian package of the program into a folder of its own (default build-pkg/), with
# Debian's compiler and linker hardening, and prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-pkg}
"$root/scripts/setup.sh"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=None -DVT_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$dir" -j"${VT_JOBS:-$(nproc)}" >/dev/null
rm -f "$dir"/package/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/package/*.deb
