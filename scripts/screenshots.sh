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
finish() {
  xs_stop
  rm -rf "$demo"
}
trap finish EXIT
job=$("$dir/tools/demo/demo-job" "$dir/tools/scorlas-sim/scorlas-sim" "$demo")
xs_start
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$demo/config" TMPDIR="$demo/tmp" SCORLAS_SIM_DELAY_MS=0 \
  "$dir/tarmek32" >/dev/null 2>&1 &
program=$!
xs_adopt "$program"

die() { echo "screenshots: $*" >&2; exit 1; }
mkdir -p "$out"

# The run: Go!, OK in the font dialog, OK in the count box.
main=$(xs_window Tarmek32 "$program") || die "no main window"
xs_go_demo "$main" "$program" || die "the run did not go through"

# The main window with the EPS filter, showing the delivered files, and the first one selected.
xs_eps_filter "$main"
sleep 0.3
read -r width < <(xdotool getwindowgeometry --shell "$main" | sed -n 's/^WIDTH=//p')
xdotool mousemove --window "$main" $((width * 3 / 4)) 12 click 1
xdotool mousemove --window "$main" 0 0
xs_shoot "$main" "$out/main-window.png"

# The options dialog.
xdotool key --clearmodifiers alt+o
options=$(xs_window Options "$program") || die "no options dialog"
xs_shoot "$options" "$out/options-dialog.png"
xdotool windowactivate --sync "$options"
xdotool key --clearmodifiers alt+c
