#!/usr/bin/env bash
# Builds the fuzz targets with clang in a build folder of their own and runs them all at once for
# SECONDS each (default 60). The corpora grow in that folder from run to run; inputs that break a
# target land in its findings folder, and the run fails.
set -euo pipefail
secs=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VT_FUZZ_BUILD:-$root/build-fuzz}
targets=(fuzz_text fuzz_profile_read fuzz_profile_write fuzz_lang fuzz_version fuzz_proxy)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVT_FUZZ=ON -DVT_TESTS=OFF -DVT_QT_HOST=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_all >/dev/null

# Seeds are the program's own files: language files, a settings file, a log, version files.
seeds() {
  case $1 in
    fuzz_version) ls "$root"/fuzz/seeds/version*.ini ;;
    fuzz_proxy) ls "$root"/fuzz/seeds/proxy-* ;;
    *) ls "$root"/lang/*.lng "$root"/lang/LangSetting.ini "$root"/fuzz/seeds/*.ini \
          "$root"/fuzz/seeds/*.log ;;
  esac
}

pids=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz/corpus/$t findings=$build/fuzz/findings/$t
  mkdir -p "$corpus" "$findings" "$build/fuzz/tmp/$t"
  seeds "$t" | while IFS= read -r f; do cp "$f" "$corpus/seed-$(basename "$f")"; done
  # The files a target writes go to a folder of the build, not to the system's.
  TMPDIR=$build/fuzz/tmp/$t "$build/bin/$t" -max_total_time="$secs" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    >"$build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz/$t.log" | tail -1)
  found=$(find "$build/fuzz/findings/$t" -type f | wc -l)
  printf '%-20s %12s executions  %3d findings  exit %d\n' "$t" "${runs:-?}" "$found" "$rc"
  if [ "$rc" -ne 0 ]; then
    failed=1
    grep -m5 -E 'ERROR|check failed|SUMMARY' "$build/fuzz/$t.log" | sed 's/^/    /' || true
  fi
done
rm -rf "$build/fuzz/tmp"
echo "fuzz logs: $build/fuzz/*.log"
exit $failed
