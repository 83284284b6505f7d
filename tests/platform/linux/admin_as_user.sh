#!/usr/bin/env bash
# Runs the administrator tests as nobody with no capability, in a network namespace of their own
# whose ping_group_range lets nobody open the ICMP datagram socket, as a desktop would set it.
# Exit 77 = skipped.
set -u
tests=$1
[ "$(id -u)" -eq 0 ] || { echo "admin_as_user: needs root to become nobody, skipped"; exit 77; }
command -v setpriv >/dev/null || { echo "admin_as_user: setpriv missing, skipped"; exit 77; }
# The tests and the stand-in they start run as nobody straight from the build folder.
setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$tests" || {
  echo "admin_as_user: nobody cannot reach $tests (a folder above it is private), skipped"
  exit 77
}
out=$(unshare -n sh -c 'sysctl -q -w net.ipv4.ping_group_range="0 2147483647" &&
  exec setpriv --reuid=65534 --regid=65534 --clear-groups --bounding-set=-all --no-new-privs \
    "$1" --gtest_filter="LinuxSystem.*:NetworkControlPermission.*"' sh "$tests" 2>&1)
status=$?
echo "$out"
[ $status -eq 0 ] || exit 1
# Run, not skipped: the point is the ordinary user's path.
echo "$out" | grep -q '^\[       OK \] LinuxSystem.AsAnOrdinaryUserNetworkManagersAnswerDecides' || exit 1
