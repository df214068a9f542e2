#!/usr/bin/env bash
# The bash completion of tarmek32-cli against the built program: commands, each command's own options,
# option values (choices, folders, files by extension, CUPS destinations) and each command's operands,
# with bash-completion's helpers loaded and without them.
#   completion_test.sh COMPLETION_FILE TARMEK32_CLI
set -uo pipefail
completion=$1
cli=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files/edition" "$work/files/eps"
ln -s "$cli" "$work/bin/tarmek32-cli"
# The CUPS destinations, as lpstat -e lists them.
printf '#!/bin/sh\n[ "$1" = -e ] && printf "capture\\nlaser\\n"\n' >"$work/bin/lpstat"
chmod +x "$work/bin/lpstat"
touch "$work/files/SONATA.MUS" "$work/files/Etude.pag" "$work/files/settings.dat" "$work/files/sonata.eps" \
      "$work/files/TRIO.EPS" "$work/files/font.pfb" "$work/files/SCORLAS.EXE" "$work/files/PRINT.SCR"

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

# Only the options of the command's own help.
options_of() { "$cli" "$1" --help | grep -oE -- '^ +(-[a-zA-Z], )?--[a-z0-9-]+' | grep -oE -- '--[a-z0-9-]+$' | sort -u; }
modes=(plain)
[ -r /usr/share/bash-completion/bash_completion ] && modes+=(framework)
for mode in "${modes[@]}"; do
  expect_has "$mode" "tarmek32-cli " repair convert fonts pfa print check pdf
  expect "$mode" "tarmek32-cli rep" "repair"
  expect "$mode" "tarmek32-cli --" "$(printf '%s\n' --help --version)"
  for command in repair convert fonts pfa print check pdf; do
    expect "$mode" "tarmek32-cli $command --" "$(options_of $command)"
  done
  expect "$mode" "tarmek32-cli print --" "$(printf '%s\n' --help --printer)"
  expect "$mode" "tarmek32-cli fonts --" "--help"
  expect "$mode" "tarmek32-cli convert --paper " "$(printf '%s\n' a4 ldg leg ltr)"
  expect "$mode" "tarmek32-cli convert --paper=l" "$(printf '%s\n' ldg leg ltr)"
  expect "$mode" "tarmek32-cli repair --report " "$(printf '%s\n' json text)"
  expect "$mode" "tarmek32-cli convert --size " ""
  expect "$mode" "tarmek32-cli convert --out e" "$(printf '%s\n' edition eps)"
  expect "$mode" "tarmek32-cli convert --settings s" "settings.dat"
  expect "$mode" "tarmek32-cli convert --scorlas " "$(printf '%s\n' SCORLAS.EXE edition eps)"
  expect "$mode" "tarmek32-cli convert --print-scr P" "PRINT.SCR"
  expect "$mode" "tarmek32-cli print --printer " "$(printf '%s\n' capture laser)"
  expect "$mode" "tarmek32-cli convert --print --printer l" "laser"
  # Operands: FOLDER, then the SCORE files in it; EPS files; PFB fonts.
  expect "$mode" "tarmek32-cli repair e" "$(printf '%s\n' edition eps)"
  expect "$mode" "tarmek32-cli repair edition " ""
  expect "$mode" "tarmek32-cli convert --freeze e" "$(printf '%s\n' edition eps)"
  expect "$mode" "tarmek32-cli convert --out eps . " "$(printf '%s\n' Etude.pag SONATA.MUS)"
  expect "$mode" "tarmek32-cli convert . SONATA.MUS E" "Etude.pag"
  expect "$mode" "tarmek32-cli convert edition " ""
  expect "$mode" "tarmek32-cli print " "$(printf '%s\n' TRIO.EPS edition eps sonata.eps)"
  expect "$mode" "tarmek32-cli print --printer laser sonata.eps T" "TRIO.EPS"
  expect "$mode" "tarmek32-cli fonts s" "sonata.eps"
  expect "$mode" "tarmek32-cli pfa " "$(printf '%s\n' edition eps font.pfb)"
  expect "$mode" "tarmek32-cli check --tolerance 1 T" "TRIO.EPS"
  expect "$mode" "tarmek32-cli pdf --out " "$(printf '%s\n' edition eps)"
done
[ -r /usr/share/bash-completion/bash_completion ] || echo "note: bash-completion is not installed; only the plain mode was tried"
[ $failures -eq 0 ] && echo "ok: bash completion (${modes[*]})"
exit $((failures > 0))
