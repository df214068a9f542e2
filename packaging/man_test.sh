#!/usr/bin/env bash
# Renders each manual page given as man does for a reader (80 columns) and fails on any warning that
# groff or man gives, or on a page that does not render.
set -uo pipefail
command -v man >/dev/null || { echo "SKIPPED: man (man-db) is not installed"; exit 77; }
status=0
for page in "$@"; do
  if [ ! -s "$page" ]; then
    echo "FAIL: $page is missing or empty"
    status=1
    continue
  fi
  err=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man --warnings -l "$page" 2>&1 >/dev/null)
  rc=$?
  if [ $rc -ne 0 ] || [ -n "$err" ]; then
    echo "FAIL: $page (exit $rc)"
    printf '%s\n' "$err"
    status=1
  else
    echo "ok: $page"
  fi
done
exit $status
