#!/usr/bin/env bash
# Nothing the project builds carries a file capability or a setuid or setgid bit, and no script
# grants one: the program must never hand network administration or raw sockets to a local user
# who loads code into it. Exit 77 = skipped.
#   rights_check.sh SOURCE_DIR BUILT_DIR   the check
#   rights_check.sh --catches              the check finds what is planted in a folder of its own
set -u
command -v getcap >/dev/null || { echo "rights_check: getcap missing, skipped"; exit 77; }

# Every file under the folder that carries a capability or a setuid/setgid bit; empty when none.
privileged() {
  getcap -r "$1" 2>/dev/null
  find "$1" -type f -perm /6000 -printf '%p: setuid/setgid\n'
}

if [ "${1:-}" = "--catches" ]; then
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  printf 'x' >"$dir/plain"
  printf 'x' >"$dir/suid" && chmod 4755 "$dir/suid"
  printf 'x' >"$dir/sgid" && chmod 2755 "$dir/sgid"
  expected=2
  if [ "$(id -u)" -eq 0 ]; then
    printf 'x' >"$dir/capped" && setcap cap_net_raw+ep "$dir/capped" && expected=3
  fi
  found=$(privileged "$dir" | wc -l)
  [ "$found" -eq "$expected" ] || { echo "found $found of $expected planted"; privileged "$dir"; exit 1; }
  exit 0
fi

src=$1
built=$2
status=0
hits=$(privileged "$built")
if [ -n "$hits" ]; then
  echo "privileged files in $built:"
  echo "$hits"
  status=1
fi
grants=$(grep -rnE 'setcap +[^-]|setcap +-[^r]|chmod +[^ ]*[ug]\+s|chmod +[0-7]?[2467][0-7]{3} ' \
  "$src/scripts" "$src/packaging" 2>/dev/null
  grep -rnE '\b(SETUID|SETGID)\b' --include=CMakeLists.txt --include='*.cmake' --exclude-dir='build*' \
    "$src" 2>/dev/null)
if [ -n "$grants" ]; then
  echo "scripts that grant rights:"
  echo "$grants"
  status=1
fi
exit $status
