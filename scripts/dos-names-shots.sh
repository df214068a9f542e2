#!/usr/bin/env bash
# Shows, in a private X server (Xvfb with openbox), SCORE files whose names a DOS SCORLAS cannot carry
# converted through the DOS runner: the file list in the locale's order, the count box, and the EPS
# files under their own names. The DOS SCORLAS is a file beginning with "MZ", run by a stand-in for emu2
# that runs the SCORLAS stand-in knowing only DOS 8.3 names (as the tests do; Debian packages no DOS
# emulator).
#   scripts/dos-names-shots.sh [OUT_DIR]      (default build/dos-names-shots)
# XS_DISPLAY picks the display (default: the first free one); LANG the locale (default de_DE.UTF-8).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
command -v import >/dev/null || { echo "dos-names-shots: needs import (imagemagick)" >&2; exit 1; }
TARGETS="tarmek32 demo-job scorlas-sim" "$top/scripts/build.sh" >/dev/null
source "$top/scripts/xsession.sh"

until demo=${TMPDIR:-/tmp}/tarmek32-dos.$(od -An -N4 -tx4 /dev/urandom | tr -d ' ') && mkdir -m 700 "$demo" 2>/dev/null; do :; done
out=${1:-$dir/dos-names-shots}
mkdir -p "$out"
finish() {
  xs_stop
  rm -rf "$demo"
}
trap finish EXIT
die() { echo "dos-names-shots: $*" >&2; exit 1; }

# The demo's layout, with three SCORE files of long accented names and a DOS SCORLAS.
job=$("$dir/tools/demo/demo-job" "$dir/tools/scorlas-sim/scorlas-sim" "$demo")
rm -f "$job"/*.MUS "$job"/*.PAG
trailer='\x00\x00\xa0\x40\x00\x3c\x1c\xc6'
printf "%030d$trailer" 0 >"$job/Menuet à trois.pag"
printf "%031d$trailer" 0 >"$job/ÉTUDE.PAG"
printf "%032d$trailer" 0 >"$job/Sonate für Klavier.mus"
printf 'MZ\x90\x00a DOS program' >"$demo/scorlas/SCORLAS.EXE"
mkdir -p "$demo/bin"
cat >"$demo/bin/emu2" <<RUNNER
#!/bin/bash
export SCORLAS_SIM_DOS_NAMES=1
exec -a "\${@: -1}" '$dir/tools/scorlas-sim/scorlas-sim'
RUNNER
chmod 755 "$demo/bin/emu2"

xs_start
LANG=${LANG_FOR_SHOTS:-de_DE.UTF-8} PATH="$demo/bin:$PATH" QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$demo/config" \
  TMPDIR="$demo/tmp" SCORLAS_SIM_DELAY_MS=0 "$dir/tarmek32" >"$demo/program.log" 2>&1 &
program=$!
xs_adopt "$program"
main=$(xs_window Tarmek32 "$program") || die "no main window"
xs_shoot "$main" "$out/1-file-list.png"

xdotool windowactivate --sync "$main"
xdotool key --clearmodifiers alt+g
fonts=$(xs_window "Fonts Substitute" "$program") || die "no font dialog after Alt+G"
xdotool windowactivate --sync "$fonts"
xdotool key --clearmodifiers alt+o
box=$(xs_window Tarmek32 "$program" "$main") || die "no count box"
xs_shoot "$box" "$out/2-count-box.png"
xdotool windowactivate --sync "$box"
xdotool key Return
xs_gone "$box" "$program" || die "the count box did not close"

# The EPS filter: the delivered files.
xs_eps_filter "$main"
xdotool mousemove --window "$main" 0 0
xs_shoot "$main" "$out/3-eps-files.png"
echo "job folder: $job"
ls "$job"
