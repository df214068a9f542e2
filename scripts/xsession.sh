# A private X server for the program: Xvfb on a free display with openbox managing its windows, and
# small waits on windows, for the screenshots and the keyboard-driven tests. Source this file.
#   xs_start            start Xvfb (display $XS_DISPLAY when set, else the first free one) and openbox;
#                       exports DISPLAY
#   xs_window NAME PID [EXCEPT]
#                       wait (up to $XS_WAIT seconds, default 60) for a visible window whose title is
#                       NAME (other than window EXCEPT), and print its id; status 1 when none comes or
#                       process PID (the program, or the script that started it) ends first. The server
#                       is private, so every window on it is the program's.
#   xs_gone ID PID      wait until window ID is no longer visible (or process PID has ended)
#   xs_go_demo MAIN PID the demo job's run, by the keyboard: "Go!" (Alt+G) on main window MAIN, OK (Alt+O)
#                       in the font dialog, Enter on the count box; returns once the box is closed,
#                       status 1 (with the step on standard error) when a window does not come or go
#   xs_adopt PID        let xs_stop end process PID too (the program started on the server), before the
#                       server itself
#   xs_eps_filter MAIN  choose the EPS filter in main window MAIN's filter box (the box sits right of the
#                       drive box, under the file list), so that the list shows the EPS files
#   xs_shoot ID FILE    a screenshot of window ID with its frame, once the screen has settled (import)
#   xs_stop             end what xs_start started and what xs_adopt was given, last first (each by its
#                       process id)

xs_pids=()
xs_dir=""

xs_start() {
  command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null || {
    echo "needs Xvfb, openbox and xdotool (packages xvfb, openbox, xdotool)" >&2
    return 1
  }
  xs_dir=$(mktemp -d)
  if [ -n "${XS_DISPLAY:-}" ]; then
    Xvfb "$XS_DISPLAY" -nolisten tcp -screen 0 "${XS_SCREEN:-1024x768x24}" >"$xs_dir/xvfb.log" 2>&1 &
    xs_pids+=($!)
    export DISPLAY=$XS_DISPLAY
    local i
    for ((i = 0; i < 200; i++)); do
      xdotool getmouselocation >/dev/null 2>&1 && break
      sleep 0.05
    done
  else
    # Xvfb picks a free display itself and writes its number once it takes connections.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 "${XS_SCREEN:-1024x768x24}" 3>"$xs_dir/display" \
      >"$xs_dir/xvfb.log" 2>&1 &
    xs_pids+=($!)
    local i
    for ((i = 0; i < 200; i++)); do
      [ -s "$xs_dir/display" ] && break
      sleep 0.05
    done
    [ -s "$xs_dir/display" ] || { echo "Xvfb did not start:" >&2; cat "$xs_dir/xvfb.log" >&2; return 1; }
    export DISPLAY=:$(head -n 1 "$xs_dir/display")
  fi
  openbox >"$xs_dir/openbox.log" 2>&1 &
  xs_pids+=($!)
  # openbox is ready once it answers for the desktops it manages.
  for ((i = 0; i < 200; i++)); do
    xdotool get_desktop >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "openbox did not start on $DISPLAY:" >&2
  cat "$xs_dir/openbox.log" >&2
  return 1
}

xs_window() {
  local name=$1 pid=$2 except=${3:-} i id
  for ((i = 0; i < ${XS_WAIT:-60} * 10; i++)); do
    for id in $(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null); do
      [ "$id" = "$except" ] && continue
      echo "$id"
      return 0
    done
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

xs_gone() {
  local id=$1 pid=$2 i
  for ((i = 0; i < ${XS_WAIT:-60} * 10; i++)); do
    xdotool search --onlyvisible --name . 2>/dev/null | grep -qx -- "$id" || return 0
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

xs_go_demo() {
  local main=$1 pid=$2 fonts box
  xdotool windowactivate --sync "$main"
  xdotool key --clearmodifiers alt+g
  fonts=$(xs_window "Fonts Substitute" "$pid") || { echo "the font dialog did not appear after Alt+G" >&2; return 1; }
  xdotool windowactivate --sync "$fonts"
  xdotool key --clearmodifiers alt+o
  box=$(xs_window Tarmek32 "$pid" "$main") || { echo "no count box after the font dialog" >&2; return 1; }
  xdotool windowactivate --sync "$box"
  xdotool key Return
  xs_gone "$box" "$pid" || { echo "the count box did not close" >&2; return 1; }
}

xs_adopt() {
  xs_pids+=("$1")
}

xs_eps_filter() {
  local main=$1 width height
  xdotool windowactivate --sync "$main"
  read -r width height < <(xdotool getwindowgeometry --shell "$main" | sed -n 's/^WIDTH=//p; s/^HEIGHT=//p' | paste -sd' ')
  xdotool mousemove --window "$main" $((width * 3 / 4)) $((height * 2 / 5)) click 1
  sleep 0.3
  xdotool key Down Return
}

xs_shoot() {
  sleep 0.5
  import -frame -window "$1" "$2"
  echo "wrote $2"
}

xs_stop() {
  local i
  for ((i = ${#xs_pids[@]} - 1; i >= 0; i--)); do
    kill "${xs_pids[i]}" 2>/dev/null || true
    wait "${xs_pids[i]}" 2>/dev/null || true
  done
  xs_pids=()
  if [ -n "$xs_dir" ]; then rm -rf "$xs_dir"; fi
  xs_dir=""
}
