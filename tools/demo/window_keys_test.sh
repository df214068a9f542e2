#!/usr/bin/env bash
# The window driven by the keyboard in a private X server (Xvfb with openbox), over the demo's job:
#   - Enter and Escape in every dialog that the main window opens by a key, and the options dialog's
#     close box (Alt+F4), one table; a dialog opens again where it was; Enter in the font dialog of a run;
#   - the program started on an EPS file opens on its folder with the EPS filter and the file selected;
#   - Shift+F10 and the Menu key in the file list open its pop-up menu, whose current item is "Show
#     page" (never "Print"): Enter opens the page window, which Escape and Ctrl+W close; "Check boxes"
#     by the keyboard, Enter in its list showing the page, Escape closing it;
#   - SCORLAS refusing the job ends the run, not the program;
#   - a stall shows the timeout box once, and its "Stop SCORLAS" (Alt+S) ends the run with nothing
#     delivered and no work folder left;
#   - during a run Escape asks "Stop the run?" (No goes on, Yes stops) and Alt+S is Stop: nothing is
#     delivered and no work folder is left.
#   window_keys_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: needs $tool"; exit 77; }
done
source "$src/scripts/xsession.sh"

work=$(mktemp -d)
program=""
finish() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  xs_stop
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  echo "--- windows on $DISPLAY:"
  for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "  $id '$(xdotool getwindowname "$id")'"; done
  if command -v import >/dev/null && import -window root "${TMPDIR:-/tmp}/tarmek32-keys-failure.png" 2>/dev/null; then
    echo "(the screen at the failure: ${TMPDIR:-/tmp}/tarmek32-keys-failure.png)"
  fi
  exit 1
}

job=$("$build/tools/demo/demo-job" "$build/tools/scorlas-sim/scorlas-sim" "$work/demo")
xs_start || exit 1
export XS_WAIT=40

# start SCENARIO: the program on the demo's settings, SCORLAS behaving as SCENARIO; sets $program, $main.
start() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/demo/config" TMPDIR="$work/demo/tmp" SCORLAS_SIM_DELAY_MS=0 \
    SCORLAS_SIM_SCENARIO=$1 "$build/tarmek32" >"$work/program.log" 2>&1 &
  program=$!
  main=$(xs_window Tarmek32 "$program") || fail "no main window ($1)"
}
# key WINDOW KEYS...: the keys typed into WINDOW.
key() {
  local w=$1
  shift
  xdotool windowactivate --sync "$w" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}
# A window titled NAME other than the main window; its id.
other_window() { xs_window "$1" "$program" "$main"; }

start normal

# Enter is OK and Escape is Cancel in every dialog; the options dialog's close box is Cancel.
while IFS='|' read -r opener title closer; do
  key "$main" "$opener"
  dialog=$(other_window "$title") || fail "$opener did not open '$title'"
  sleep 0.3
  key "$dialog" "$closer"
  xs_gone "$dialog" "$program" || fail "$closer did not close '$title' (opened by $opener)"
done <<'EOT'
alt+o|Options|Escape
alt+o|Options|Return
alt+o|Options|alt+F4
alt+h|Tarmek32 - Help|Escape
alt+h|Tarmek32 - Help|Return
EOT
# A dialog opens again where it was, left alone (not lower by its title bar each time) or moved.
at() { xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p'; }
for move in none "150 90"; do
  key "$main" alt+o
  options=$(other_window Options) || fail "no options dialog"
  sleep 0.3
  if [ "$move" != none ]; then
    xdotool windowmove "$options" $move
    sleep 0.5
  fi
  was=$(at "$options")
  key "$options" Escape
  xs_gone "$options" "$program" || fail "Escape did not close the options dialog"
  key "$main" alt+o
  options=$(other_window Options) || fail "the options dialog did not open again"
  sleep 0.3
  [ "$(at "$options")" = "$was" ] || fail "the options dialog opened at $(at "$options"), not where it was ($was)"
  key "$options" Escape
  xs_gone "$options" "$program" || fail "Escape did not close the options dialog"
done
# The font dialog of a run: Enter is OK; then Enter closes the count box.
key "$main" alt+g
fonts=$(other_window "Fonts Substitute") || fail "no font dialog in the run"
sleep 0.3
key "$fonts" Return
xs_gone "$fonts" "$program" || fail "Enter did not close the font dialog"
count=$(other_window Tarmek32) || fail "no count box after the font dialog"
key "$count" Return
xs_gone "$count" "$program" || fail "the count box did not close"
# The EPS folder dialog, from the options dialog.
key "$main" alt+o
options=$(other_window Options) || fail "no options dialog"
for closer in Return Escape; do
  key "$options" alt+e
  folder=$(xs_window Tarmek32 "$program" "$main") || fail "alt+e opened no EPS folder dialog"
  sleep 0.3
  key "$folder" "$closer"
  xs_gone "$folder" "$program" || fail "$closer did not close the EPS folder dialog"
done
key "$options" Escape
xs_gone "$options" "$program" || fail "Escape did not close the options dialog"

# The file list's pop-up menu by the keyboard, with the EPS filter (its current item is Show page), on the
# EPS files the run delivered.
[ -f "$job/gigue.eps" ] || fail "the run delivered no gigue.eps: $(ls "$job" | tr '\n' ' ')"
key "$main" alt+x
for ((i = 0; i < 100; i++)); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program" 2>/dev/null && fail "Alt+X did not end the program"
wait "$program" 2>/dev/null || true
program=""
# Opened on an EPS file given to the program: the EPS filter, the file selected, the focus in the list.
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/demo/config" TMPDIR="$work/demo/tmp" CUPS_SERVER="$work/no-scheduler.sock" \
  "$build/tarmek32" "$job/gigue.eps" >"$work/program.log" 2>&1 &
program=$!
main=$(xs_window Tarmek32 "$program") || fail "no main window when started on gigue.eps"
for keys in "shift+F10 Escape" "Menu ctrl+w"; do
  read -r menu_key closer <<<"$keys"
  key "$main" "$menu_key"
  sleep 0.5
  key "$main" Return
  page=$(other_window "gigue.eps - Page") || fail "$menu_key and Enter on the file list opened no page window"
  sleep 0.3
  key "$page" "$closer"
  xs_gone "$page" "$program" || fail "$closer did not close the page window"
done
# "Check boxes" (the item after "Show page"): Enter on its list shows the page, Escape closes each window.
key "$main" Menu
sleep 0.5
key "$main" Down Return
check=$(other_window "Check boxes") || fail "Menu, Down and Enter opened no Check boxes window"
page=""
for ((i = 0; i < 10; i++)); do
  sleep 1  # the check is done once its row is there
  key "$check" Return
  page=$(XS_WAIT=2 other_window "gigue.eps - Page") && break
done
[ -n "$page" ] || fail "Enter in Check boxes showed no page"
key "$page" Escape
xs_gone "$page" "$program" || fail "Escape did not close the page window opened from Check boxes"
key "$check" Escape
xs_gone "$check" "$program" || fail "Escape did not close Check boxes"

# A refused job ends the run only: the window stays and takes the next key.
start refuse
key "$main" alt+g
box=$(other_window Tarmek32) || fail "no box for the refused job"
key "$box" Return
xs_gone "$box" "$program" || fail "the refusal's box did not close"
sleep 1
kill -0 "$program" 2>/dev/null || fail "the program ended after SCORLAS refused the job"
key "$main" alt+o
options=$(other_window Options) || fail "the window did not answer after the refusal"
key "$options" Escape

# A stall: one timeout box, whose Stop SCORLAS ends the run cleanly.
start stall
key "$main" alt+g
box=$(other_window Tarmek32) || fail "no timeout box in the stall"
sleep 0.3
key "$box" alt+s
xs_gone "$box" "$program" || fail "Stop SCORLAS did not close the timeout box"
ended=$(other_window Tarmek32) || fail "no box after Stop SCORLAS"
key "$ended" Return
xs_gone "$ended" "$program" || fail "the end's box did not close"
sleep 1
left=$(cd "$work/demo/tmp" && ls -d -- '~L'* 2>/dev/null || true)
[ -z "$left" ] || fail "the stopped run left its work folder $left"
kill -0 "$program" 2>/dev/null || fail "the program ended after Stop SCORLAS"

# The user's stop during a run: Escape asks "Stop the run?" (No goes on, Yes stops), and Alt+S is the
# Stop that stands in the place of Go!; each ends SCORLAS, delivers nothing and leaves no work folder.
before=$(cd "$job" && ls)
start slow
for stopper in escape alt+s; do
  key "$main" alt+g
  # SCORLAS at work: its first EPS file is in the run's work folder.
  for ((i = 0; i < 300; i++)); do
    compgen -G "$work/demo/tmp/~L*/*.EPS" >/dev/null && break
    sleep 0.1
  done
  compgen -G "$work/demo/tmp/~L*/*.EPS" >/dev/null || fail "SCORLAS wrote nothing within 30 s ($stopper)"
  if [ "$stopper" = escape ]; then
    key "$main" Escape
    ask=$(other_window Tarmek32) || fail "Escape during the run asked nothing"
    sleep 0.3
    key "$ask" alt+n
    xs_gone "$ask" "$program" || fail "No did not close the question"
    sleep 1
    key "$main" Escape
    ask=$(other_window Tarmek32) || fail "Escape during the run asked nothing the second time"
    sleep 0.3
    key "$ask" alt+y
  else
    key "$main" alt+s
  fi
  stopped=$(other_window Tarmek32) || fail "no box after the stop ($stopper)"
  key "$stopped" Return
  xs_gone "$stopped" "$program" || fail "the stop's box did not close ($stopper)"
  sleep 1
  left=$(cd "$work/demo/tmp" && ls -d -- '~L'* 2>/dev/null || true)
  [ -z "$left" ] || fail "the stopped run left its work folder $left ($stopper)"
  [ "$(cd "$job" && ls)" = "$before" ] || fail "the stopped run delivered files ($stopper)"
done
kill -0 "$program" 2>/dev/null || fail "the program ended after the stop"
echo "ok: dialogs, pop-up menus, the refusal, the stall and the stop by the keyboard"
