#!/usr/bin/env bash
# The game in a real terminal: xterm under Xvfb, sent real key events with
# xdotool. It answers the question, steers a turn, opens and closes F1 help,
# quits with Esc; then the terminal must be back in its cooked modes.
# Usage: xterm_check.sh GAME_BINARY. Exits 77 (skipped) without the tools.
set -euo pipefail
game=$1
for tool in Xvfb xterm xdotool; do
  command -v "$tool" > /dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/vardelune-xterm-XXXXXX")
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2> /dev/null; rm -rf "$work"' EXIT
# A display of its own: Xvfb picks a free number and writes it once it is up.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" > /dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
cp "$game" "$work/vardelune"
cat > "$work/run.sh" <<'RUN'
#!/bin/sh
cd "$(dirname "$0")"
./vardelune; echo $? > rc; stty -a > modes
RUN
cat > "$work/drive.sh" <<'DRIVE'
cd "$(dirname "$0")"
. "$CHECKS"
wait_until 20 xdotool getdisplaygeometry > /dev/null 2>&1 || { echo "the display does not answer"; exit 1; }
# An xterm that cannot reach the display at once (a busy machine) ends
# straight away; it is started again, three times at most.
window=""
for _ in 1 2 3; do
  LANG=C.UTF-8 xterm -geometry 80x50 -fn fixed -l -lf xterm.log -e ./run.sh &
  xterm=$!
  for _ in $(seq 300); do  # the first xterm of a machine may take a while
    window=$(xdotool search --class xterm 2> /dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$xterm" 2> /dev/null || break
    sleep 0.1
  done
  [ -n "$window" ] && break
done
[ -n "$window" ] || { echo "no xterm window"; exit 1; }
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 100 100
# Each key goes once the screen shows that the one before took effect: the
# text must come in the log after the point where that key was sent.
shown_since() { tail -c +"$(($1 + 1))" xterm.log 2> /dev/null | grep -aqF -- "$2"; }
send() {  # send KEYS TEXT: the keys, then TEXT on the screen within 20 s
  local from
  from=$(stat -c %s xterm.log)
  xdotool key $1
  wait_until 20 shown_since "$from" "$2" || { echo "no \"$2\" on the screen after $1"; exit 1; }
}
wait_until 20 shown_since 0 "1 or 2 and hit enter:" || { echo "no start-up question"; exit 1; }
send "1 Return" "to continue..."                    # one player; the table
send Escape "Vardelune: "                            # play, its title running
send Right "►"                                       # a turn
send F1 "F3- Controls Options"                       # help
send Escape "Vardelune: "                            # back in play
xdotool key Escape                                   # quit
wait
DRIVE
chmod +x "$work/run.sh"
CHECKS=$(cd "$(dirname "$0")/../../scripts/lib" && pwd)/checks.sh \
  HOME=$work XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  DISPLAY=":$(head -1 "$work/display")" timeout 60 bash "$work/drive.sh"

fail() { echo "FAILED: $*"; exit 1; }
[ "$(cat "$work/rc" 2> /dev/null)" = 0 ] || fail "exit code $(cat "$work/rc" 2> /dev/null || echo none)"
grep -q "1 or 2 and hit enter:" "$work/xterm.log" || fail "no start-up question"
grep -q "F3- Controls Options" "$work/xterm.log" || fail "F1 did not open help"
grep -q "►" "$work/xterm.log" || fail "the snake did not turn right"
grep -Eq "(^| )icanon( |$)" "$work/modes" || fail "not in canonical mode after the game: $(cat "$work/modes")"
grep -Eq "(^| )echo( |$)" "$work/modes" || fail "echo off after the game"
echo "xterm session passed"
