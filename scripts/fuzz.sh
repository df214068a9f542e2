#!/usr/bin/env bash
# Builds every fuzz target with clang (address and undefined-behaviour sanitizers) and runs each for a
# bounded time: FUZZ_SECONDS (default 60) per target. Exits non-zero when a target finds a crash.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build-fuzz}
secs=${FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARMEK_BUILD_FUZZ=ON -DTARMEK_BUILD_TESTS=OFF -DTARMEK_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined" -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined" >/dev/null
mapfile -t targets < <(cd "$top/fuzz" && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//')
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$dir" --target "${targets[@]}"
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  mkdir -p "$corpus"
  seeds="$top/testdata/fuzz/$t"
  echo "== $t for ${secs}s"
  "$dir/fuzz/$t" -max_total_time="$secs" -print_final_stats=1 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" )
done
