#!/usr/bin/env bash
# Keeps the layers honest: each folder may include only what lies below it, Qt Widgets only in
# the Qt host, and system headers only in the Linux platform.
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
fail=0
say() { echo "arch_check: $*"; fail=1; }

# folder -> project folders it may include
declare -A allowed=(
  [forms]="forms"
  [platform]="platform forms"
  [platform/sim]="platform/sim platform forms"
  [platform/linux]="platform/linux platform forms"
  [support]="support platform forms"
  [dialer]="dialer support platform forms"
  [network]="network support platform forms"
  [guard]="guard support platform forms"
  [update]="update support platform forms"
  [supervisor]="supervisor dialer network guard update support platform forms"
  [ui]="ui supervisor dialer network guard update support platform forms"
  [qt]="qt support platform forms"
)
folder_of() {
  local f=$1 best=""
  for k in "${!allowed[@]}"; do
    case "$f" in "$k"/*) [ ${#k} -gt ${#best} ] && best=$k ;; esac
  done
  # a file directly in a folder belongs to it, not to a deeper one
  echo "$best"
}
while IFS= read -r file; do
  own=$(folder_of "$file")
  [ -n "$own" ] || continue
  # a file in platform/linux must not be taken for platform: the longest folder that holds it wins
  while IFS= read -r inc; do
    target=$(folder_of "$inc")
    [ -n "$target" ] || continue
    ok=0
    for a in ${allowed[$own]}; do [ "$a" = "$target" ] && ok=1; done
    [ $ok = 1 ] || say "$file includes $inc ($own may not use $target)"
  done < <(grep -hoE '^#include "[^"]+"' "$file" | sed -E 's/#include "([^"]+)"/\1/')
  if [ "$own" != "qt" ] && grep -qE '^#include <Q(Widgets|Application|Widget|MainWindow|Dialog|MessageBox|Menu|SystemTrayIcon|Label|PushButton)' "$file"; then
    say "$file includes a Qt Widgets header outside qt"
  fi
  if [ "$own" != "platform/linux" ] && grep -qE '^#include <(unistd\.h|sys/|linux/|netinet/|arpa/|net/|fcntl\.h|signal\.h|pwd\.h|dirent\.h|poll\.h|ifaddrs\.h|time\.h)' "$file"; then
    say "$file includes a system header outside platform/linux"
  fi
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' | grep -vE '^(tests|app|bench)/')
if [ $fail = 0 ]; then echo "arch_check: layers are clean"; fi
exit $fail
