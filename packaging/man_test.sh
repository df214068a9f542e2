#!/usr/bin/env bash
# Renders each manual page given as man does for a reader (80 columns) and fails on any warning that
# groff or man gives, or on a page that does not render; lexgrog (what mandb and apropos read) must find
# each page's name and description.
# With "--cli PROGRAM" first, the page tarmek32-cli.1 must also have a SYNOPSIS with a line for every
# usage line of PROGRAM --help, and an entry of its own for every option the help lists.
set -uo pipefail
command -v man >/dev/null || { echo "SKIPPED: man (man-db) is not installed"; exit 77; }
cli=""
if [ "${1:-}" = --cli ]; then cli=$2; shift 2; fi
status=0
fail() { echo "FAIL: $*"; status=1; }
for page in "$@"; do
  if [ ! -s "$page" ]; then
    fail "$page is missing or empty"
    continue
  fi
  err=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
  rc=$?
  if [ $rc -ne 0 ] || [ -n "$err" ]; then
    fail "$page (exit $rc)"
    printf '%s\n' "$err"
    continue
  fi
  if command -v lexgrog >/dev/null && ! lexgrog "$page" >/dev/null 2>&1; then
    fail "$page: lexgrog cannot parse it"
    continue
  fi
  if [ -n "$cli" ] && [ "$(basename "$page")" = tarmek32-cli.1 ]; then
    text=$(MANWIDTH=200 MANPAGER=cat PAGER=cat man -l "$page" 2>/dev/null)
    synopsis=$(printf '%s\n' "$text" | sed -n '/^SYNOPSIS/,/^[A-Z]/p')
    usages=$("$cli" --help | sed -nE 's/^(Usage:| *or:) *tarmek32-cli //p')
    [ -n "$usages" ] || fail "$cli --help has no usage lines"
    while IFS= read -r usage; do
      grep -qF -- "tarmek32-cli $usage" <<<"$synopsis" || fail "$page: no SYNOPSIS line for: tarmek32-cli $usage"
    done <<<"$usages"
    # An entry of its own: the option begins a line of the rendered page, its text follows.
    for option in $("$cli" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z][a-z-]*' | grep -oE -- '--[a-z-]+$'); do
      grep -qE -- "^ +(-[a-zA-Z], )?$option( |$|=)" <<<"$text" || fail "$page: no entry of its own for $option"
    done
  fi
  [ $status -eq 0 ] && echo "ok: $page"
done
exit $status
