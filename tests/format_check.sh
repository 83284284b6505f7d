#!/usr/bin/env bash
# Every C++ file of the project is laid out as its .clang-format says; the command that lays a
# file out is printed with each one that is not.
set -u
here=$(cd "$(dirname "$0")" && pwd)
command -v clang-format >/dev/null || { echo "format_check: clang-format is missing"; exit 77; }
if [ "${1:-}" = "--catches" ]; then
  # The check itself, on a tree of two files: one laid out, one not.
  t=$(mktemp -d)
  trap 'rm -rf "$t"' EXIT
  cp "$here/../.clang-format" "$t/"
  printf 'int laidOut() {\n    return 1;\n}\n' >"$t/good.cpp"
  git -C "$t" init -q && git -C "$t" add good.cpp
  "$0" "$t" >/dev/null || { echo "format_check: a formatted tree was refused"; exit 1; }
  printf 'int   notLaidOut( ){return 1;}\n' >"$t/bad.cpp"
  out=$("$0" "$t") && { echo "format_check: bad.cpp was let through"; exit 1; }
  case "$out" in *bad.cpp*) ;; *) echo "format_check: bad.cpp was not named"; exit 1 ;; esac
  echo "format_check: catches an unformatted file"
  exit 0
fi
root=${1:-$here/..}
cd "$root" || exit 2
fail=0
while IFS= read -r file; do
  if ! clang-format --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "format_check: $file is not formatted: clang-format -i '$file'"
    fail=1
  fi
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')
[ $fail = 0 ] && echo "format_check: every file is formatted"
exit $fail
