#!/usr/bin/env bash
# Prints every include that points from a folder to a folder above it, and exits 1 if there is one.
# The folders, lowest first; a file may include files of its own folder and of the folders before it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
layers=(testing platform workspace widgets options fonts_output settings repair conversion app cli tools bench fuzz)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
found=0
while IFS=: read -r file line text; do
  from=${file%%/*}
  to=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"$text")
  [[ -n ${rank[$to]+x} && -n ${rank[$from]+x} ]] || continue
  if (( rank[$to] > rank[$from] )); then
    echo "$file:$line: $from includes $to: $text"
    found=1
  fi
done < <(grep -rn -E '^#include "[a-z_]+/' --include='*.h' --include='*.cpp' --include='*.in' "${layers[@]}" 2>/dev/null)
exit $found
