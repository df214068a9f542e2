#!/usr/bin/env bash
# The bash completion of tarmek32-cli against the built program: commands, every option of its --help
# output, option values (choices, folders, files) and positional files, with bash-completion's helpers
# loaded and without them.
#   completion_test.sh COMPLETION_FILE TARMEK32_CLI
set -uo pipefail
completion=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/edition" "$work/files/eps"
ln -s "$cli" "$work/bin/tarmek32-cli"
touch "$work/files/SONATA.MUS" "$work/files/settings.dat"

# Runs one completion in a fresh bash: $1 = "framework" or "plain", $2 = the command line (a trailing
# blank starts a new word). Prints the candidates, one a line, sorted.
complete_line() {
  PATH="$work/bin:$PATH" bash --norc --noprofile -c '
    mode=$1 line=$2 completion=$3
    if [ "$mode" = framework ]; then source /usr/share/bash-completion/bash_completion; fi
    source "$completion"
    COMP_LINE=$line
    COMP_POINT=${#line}
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _tarmek32_cli
    printf "%s\n" "${COMPREPLY[@]}" | sed "/^$/d" | sort' _ "$1" "$2" "$completion"
}

failures=0
expect() {  # expect MODE LINE EXPECTED-CANDIDATES (one a line, sorted)
  local got
  got=$(cd "$work/files" && complete_line "$1" "$2")
  if [ "$got" != "$3" ]; then
    echo "FAIL [$1] '$2'"
    echo "  expected: $(echo $3)"
    echo "  got:      $(echo $got)"
    failures=$((failures + 1))
  fi
}
expect_has() {  # expect_has MODE LINE CANDIDATE...
  local got
  got=$(cd "$work/files" && complete_line "$1" "$2")
  shift 2
  for want in "$@"; do
    grep -qxF -- "$want" <<<"$got" || { echo "FAIL: '$want' not offered (got: $(echo $got))"; failures=$((failures + 1)); }
  done
}

help=$("$cli" --help)
options=$(grep -o -- '--[a-z0-9][a-z0-9-]*' <<<"$help" | sort -u)
modes=(plain)
[ -r /usr/share/bash-completion/bash_completion ] && modes+=(framework)
for mode in "${modes[@]}"; do
  expect_has "$mode" "tarmek32-cli " repair convert
  expect "$mode" "tarmek32-cli rep" "repair"
  expect "$mode" "tarmek32-cli repair --" "$options"
  expect "$mode" "tarmek32-cli convert --paper " "$(printf '%s\n' a4 ldg leg ltr)"
  expect "$mode" "tarmek32-cli convert --paper=l" "$(printf '%s\n' ldg leg ltr)"
  expect "$mode" "tarmek32-cli convert --size " ""
  expect "$mode" "tarmek32-cli convert --out e" "$(printf '%s\n' edition eps)"
  expect "$mode" "tarmek32-cli convert --settings s" "settings.dat"
  expect "$mode" "tarmek32-cli convert --freeze S" "SONATA.MUS"
  expect "$mode" "tarmek32-cli repair edition " "$(printf '%s\n' SONATA.MUS edition eps settings.dat)"
done
[ -r /usr/share/bash-completion/bash_completion ] || echo "note: bash-completion is not installed; only the plain mode was tried"
[ $failures -eq 0 ] && echo "ok: bash completion (${modes[*]})"
exit $((failures > 0))
