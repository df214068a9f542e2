#!/usr/bin/env bash
# make demo, as a newcomer meets it: scripts/demo.sh starts the window on its job in a private X server,
# "Go!" is pressed with the keyboard (Alt+G), the font dialog is accepted (Alt+O) and the count box closed
# (Enter); the twelve SCORE files must then be in the job folder as repaired EPS files, the run's work
# folder gone, and Exit (Alt+X) must end the program normally, writing the demo's own settings file.
#   demo_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: needs $tool"; exit 77; }
done
source "$src/scripts/xsession.sh"

work=$(mktemp -d)
demo_pid=""
program_pid=""
finish() {
  if [ -n "$demo_pid" ]; then
    # The program (the demo script's child, known by its window) first, then the script.
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  xs_stop
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  if [ -f "$work/demo.log" ]; then echo "--- demo output"; cat "$work/demo.log"; fi
  echo "--- windows on $DISPLAY:"
  for id in $(xdotool search --name . 2>/dev/null); do
    echo "  $id '$(xdotool getwindowname "$id" 2>/dev/null)' pid $(xdotool getwindowpid "$id" 2>/dev/null)"
  done
  if command -v import >/dev/null && import -window root "${TMPDIR:-/tmp}/tarmek32-demo-failure.png" 2>/dev/null; then
    echo "(the screen at the failure: ${TMPDIR:-/tmp}/tarmek32-demo-failure.png)"
  fi
  exit 1
}

xs_start || exit 1
# On the X server, whatever platform the other tests are given (the suite runs them offscreen).
QT_QPA_PLATFORM=xcb TMPDIR=$work BUILD_DIR=$build SCORLAS_SIM_DELAY_MS=20 "$src/scripts/demo.sh" >"$work/demo.log" 2>&1 &
demo_pid=$!

main=$(xs_window Tarmek32 "$demo_pid") || fail "the main window did not appear"
program_pid=$(xdotool getwindowpid "$main")
demo=$(sed -n 's/^Tarmek32 demo in //p' "$work/demo.log")
job=$demo/job
[ -d "$job" ] || fail "no demo job folder"
mapfile -t scores < <(cd "$job" && ls -- *.MUS *.PAG)
[ ${#scores[@]} -eq 12 ] || fail "the demo has ${#scores[@]} SCORE files, not 12"
[ -f "$job/PRINT.SCR" ] || fail "the demo has no PRINT.SCR"
[ -x "$demo/scorlas/SCORLAS.EXE" ] || fail "SCORLAS.EXE is not staged"
settings=$demo/config/tarmek32/tarmek32.dat
before=$(md5sum <"$settings")

xs_go_demo "$main" "$demo_pid" 2>"$work/go.log" || fail "$(cat "$work/go.log")"

# The EPS files: one per SCORE file, named after it in lower case, each repaired.
for s in "${scores[@]}"; do
  eps=$(tr '[:upper:]' '[:lower:]' <<<"${s%.*}").eps
  f=$job/$eps
  [ -f "$f" ] || fail "$eps was not delivered (job folder: $(ls "$job" | tr '\n' ' '))"
  sed -n 3p "$f" | grep -q "^%%Title: $s" || fail "$eps is not made from $s"
  if grep -q 'setpage' "$f"; then fail "$eps keeps the ledger page-size line"; fi
  if grep -qx $'%%+ AdobeGaramondPro-SemiboldIta\r\?' "$f" || grep -qx $'%%+ MinionPro-SemiboldItalicCapt\r\?' "$f"; then
    fail "$eps keeps a cut font name"
  fi
done
[ "$(cd "$job" && ls -- *.eps | wc -l)" -eq 12 ] || fail "more EPS files than SCORE files: $(ls "$job")"
left=$(cd "$demo/tmp" && ls -d -- '~L'* 2>/dev/null || true)
[ -z "$left" ] || fail "the run left its work folder $left"

# Exit ends the program normally and writes the demo's settings, never the user's.
xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+x
for ((i = 0; i < 600; i++)); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$demo_pid" 2>/dev/null && fail "the program did not end after Alt+X"
status=0
wait "$demo_pid" || status=$?
demo_pid=""
[ $status -eq 0 ] || fail "make demo ended with status $status"
[ "$(md5sum <"$settings")" != "$before" ] || fail "the demo's settings file was not written at exit"
echo "ok: the demo converted and repaired its twelve SCORE files"
