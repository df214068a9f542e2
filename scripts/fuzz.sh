#!/usr/bin/env bash
# Builds every fuzz target with clang (address and undefined-behaviour sanitizers) and runs each for a
# bounded time, then prints the executions each made. Exits non-zero when a target finds a crash.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_JOBS     processes per target at once (default 1), each on a core of its own for the same
#                 FUZZ_SECONDS, sharing one corpus; the executions reported are their sum
#   FUZZ_TARGETS  the targets to run, blank-separated (default: every fuzz/fuzz_*.cpp)
#   BUILD_DIR     build folder (default build-fuzz); the corpus grows in BUILD_DIR/corpus/<target>
#                 from one run to the next, findings go to BUILD_DIR/artifacts/<target>/
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build-fuzz}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)  # absolute: the targets change their current folder
secs=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARMEK_BUILD_FUZZ=ON -DTARMEK_BUILD_TESTS=OFF -DTARMEK_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" >/dev/null
if [ -n "${FUZZ_TARGETS:-}" ]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
else
  mapfile -t targets < <(cd "$top/fuzz" && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$dir" --target "${targets[@]}"

status=0
summary=()
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  artifacts="$dir/artifacts/$t/"
  log="$dir/$t.log"
  mkdir -p "$corpus" "$artifacts"
  seeds="$top/testdata/fuzz/$t"
  echo "== $t for ${secs}s on $jobs core(s)"
  args=(-max_total_time="$secs" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus")
  [ -d "$seeds" ] && args+=("$seeds")
  set +e
  if [ "$jobs" -gt 1 ]; then
    # As many processes at once, each fuzzing for the whole time; each writes what it finds into the
    # shared corpus and its own log, fuzz-<n>.log, in the log folder, which libFuzzer then copies into
    # its own output.
    logs="$dir/logs/$t"
    rm -rf "$logs" && mkdir -p "$logs"
    (cd "$logs" && "$dir/fuzz/$t" -jobs="$jobs" -workers="$jobs" "${args[@]}" >"$log" 2>&1)
    rc=$?
  else
    "$dir/fuzz/$t" "${args[@]}" >"$log" 2>&1
    rc=$?
  fi
  set -e
  grep -E '^(==[0-9]+== ?ERROR|SUMMARY|Done )' "$log" | tail -"$((jobs + 1))" || true
  [ "$rc" -eq 0 ] && grep -qE '^(==[0-9]+== ?ERROR|SUMMARY)' "$log" && rc=1
  # Executions: the final statistics of every process, added up.
  runs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | awk '{n += $2} END {print n + 0}')
  result="clean"
  if [ "$rc" -ne 0 ]; then result="FAILED (status $rc, see $log)"; status=1; fi
  summary+=("$(printf '%-24s %14s executions  %s' "$t" "${runs:-?}" "$result")")
done
echo "== executions in ${secs}s on $jobs core(s) per target"
printf '%s\n' "${summary[@]}"
exit $status
