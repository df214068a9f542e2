#!/usr/bin/env bash
# make demo: lays out a demonstration job in a new temporary folder and starts the program on it.
#
# The job is a dozen SCORE files and a PRINT.SCR; a SCORLAS stand-in (tools/scorlas-sim) is staged as
# SCORLAS.EXE; the program runs with a settings folder of the demo's own (XDG_CONFIG_HOME), which opens
# it on the job with the SCORE filter, so that "Go!" converts and repairs at once. The user's own
# settings are never read or written. The demo's folder is kept when the window closes.
#
# Needs a build (scripts/build.sh) and a display. BUILD_DIR overrides build/; SCORLAS_SIM_DELAY_MS is the
# stand-in's time per file (default 300 ms here, so that the conversion can be watched).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${BUILD_DIR:-$top/build}
for f in tarmek32 tools/demo/demo-job tools/scorlas-sim/scorlas-sim; do
  [ -x "$dir/$f" ] || { echo "demo: $dir/$f is missing; build first (make build)" >&2; exit 1; }
done
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
  echo "demo: the program opens a window and needs a display (DISPLAY is not set)." >&2
  echo "      Without one, try: xvfb-run -a make demo  (and look at it with a VNC viewer or screenshots)" >&2
  exit 1
fi

# A new folder of our own (mkdir fails on any existing name).
until demo=${TMPDIR:-/tmp}/tarmek32-demo.$(od -An -N4 -tx4 /dev/urandom | tr -d ' ') && mkdir -m 700 "$demo" 2>/dev/null; do :; done
job=$("$dir/tools/demo/demo-job" "$dir/tools/scorlas-sim/scorlas-sim" "$demo")
cat <<EOT
Tarmek32 demo in $demo
  job/      twelve SCORE files and a PRINT.SCR
  scorlas/  the SCORLAS stand-in of the tests, staged as SCORLAS.EXE with its pref.scr
  config/   the demo's own settings (yours are not touched)
Press "Go!": SCORLAS converts the twelve files, the repair pass fixes the EPS files (OK in the font
dialog keeps the full font names offered), and the repaired files land in job/. Options... shows the
settings; "Load options from PRINT.SCR" there takes the job's print settings.
EOT
status=0
XDG_CONFIG_HOME="$demo/config" TMPDIR="$demo/tmp" SCORLAS_SIM_DELAY_MS=${SCORLAS_SIM_DELAY_MS:-300} \
  "$dir/tarmek32" || status=$?
echo "The demo's files stay in $demo (EPS files in $job); remove them with: rm -r '$demo'"
exit $status
