#!/usr/bin/env bash
# Takes the README's screenshots in a private X server (Xvfb with openbox): the main window after the
# demo job's run, and the options dialog. Remake them when the windows change:
#   scripts/screenshots.sh [OUT_DIR]        (default docs/screenshots)
# Builds what it needs first. XS_DISPLAY picks the display (default: the first free one).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/screenshots}
dir=${BUILD_DIR:-$top/build}
command -v import >/dev/null || { echo "screenshots: needs import (imagemagick)" >&2; exit 1; }
TARGETS="tarmek32 demo-job scorlas-sim" "$top/scripts/build.sh" >/dev/null
source "$top/scripts/xsession.sh"

# A new folder of our own (mkdir fails on any existing name).
until demo=${TMPDIR:-/tmp}/tarmek32-demo.$(od -An -N4 -tx4 /dev/urandom | tr -d ' ') && mkdir -m 700 "$demo" 2>/dev/null; do :; done
program=""
finish() {
  if [ -n "$program" ]; then
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
  fi
  xs_stop
  rm -rf "$demo"
}
trap finish EXIT
job=$("$dir/tools/demo/demo-job" "$dir/tools/scorlas-sim/scorlas-sim" "$demo")
xs_start
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$demo/config" TMPDIR="$demo/tmp" SCORLAS_SIM_DELAY_MS=0 \
  "$dir/tarmek32" >/dev/null 2>&1 &
program=$!

die() { echo "screenshots: $*" >&2; exit 1; }
shoot() {  # shoot WINDOW FILE: the window with its frame, after the screen has settled
  sleep 0.5
  import -frame -window "$1" "$2"
  echo "wrote $2"
}
mkdir -p "$out"

# The run: Go!, OK in the font dialog, OK in the count box.
main=$(xs_window Tarmek32 "$program") || die "no main window"
xs_go_demo "$main" "$program" || die "the run did not go through"

# The main window with the EPS filter, showing the delivered files, and the first one selected.
xdotool windowactivate --sync "$main"
read -r width height < <(xdotool getwindowgeometry --shell "$main" | sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd' ')
# The filter box sits right of the drive box, under the file list (see the main window's layout).
xdotool mousemove --window "$main" $((width * 3 / 4)) $((height * 2 / 5)) click 1
sleep 0.3
xdotool key Down Return
sleep 0.3
xdotool mousemove --window "$main" $((width * 3 / 4)) 12 click 1
xdotool mousemove --window "$main" 0 0
shoot "$main" "$out/main-window.png"

# The options dialog.
xdotool key --clearmodifiers alt+o
options=$(xs_window Options "$program") || die "no options dialog"
shoot "$options" "$out/options-dialog.png"
xdotool windowactivate --sync "$options"
xdotool key --clearmodifiers alt+c
