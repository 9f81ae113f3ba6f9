#!/usr/bin/env bash
# The Windows program, checked under Wine: installs what is missing (Wine with
# its 32-bit part, the mingw-w64 cross compiler, Xvfb, xdotool, tmux,
# pyftpdlib, unzip), builds the windows preset and its zip, then runs the checks
# on the program as the zip holds it: the zip's contents, the services
# that need no console, WinINet's FTP, a game in a tmux pane of 80 x 50,
# Ctrl+C, steering by the real key state in a console window under Xvfb, and
# the high-score table fetched over FTP at start-up. Prints a PASS or FAIL
# line per check and exits non-zero when one failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/checks.sh
source scripts/lib/packages.sh
root=$PWD
export LANG=C.UTF-8 LC_ALL=C.UTF-8

now() { date +%s.%N; }
since() { awk -v start="$1" -v end="$(now)" 'BEGIN { printf "%.1f", end - start }'; }

# --- Installs -----------------------------------------------------------------

windows_packages=(wine wine64 wine32:i386 g++-mingw-w64-i686-posix xvfb xdotool tmux python3-pyftpdlib python3-openssl
  openssl unzip)
started=$(now)
# 32-bit Windows programs need Wine's i386 part.
if [[ -n $(missing_packages "${windows_packages[@]}") ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
install_missing "${windows_packages[@]}"
echo "Installs: $(since "$started") s"

# --- Wine and a display, made ready while the program builds -------------------

started=$(now)
bin=$root/build/windows
work=$(mktemp -d)
tmux_socket="vardelune-windows-$$"
ftp_pid="" tls_ftp_pid="" xvfb_pid="" boot_pid=""
# The Wine prefix is kept with the build: making one takes seconds.
export WINEPREFIX=$bin/wine-prefix
export WINEDEBUG=-all                      # Wine's own messages would land in the pane
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installers
# Wine's WinINet takes a proxy from the environment; the test server is local.
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY

cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  [[ -n $boot_pid ]] && wait "$boot_pid" 2>/dev/null || true
  [[ -n $ftp_pid ]] && kill "$ftp_pid" 2>/dev/null || true
  [[ -n $tls_ftp_pid ]] && kill "$tls_ftp_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display of check 4's console window, there before Wine starts: Wine's
# desktop process, started once, serves every window of the prefix after it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
until [[ -s $work/display ]] || ! kill -0 "$xvfb_pid" 2>/dev/null; do sleep 0.05; done
[[ -s $work/display ]] && export DISPLAY=":$(head -1 "$work/display")"

mkdir -p "$WINEPREFIX"
wineserver --persistent=60 2>/dev/null || true  # one server for all the checks (or the one running)
wineboot --init >/dev/null 2>&1 &
boot_pid=$!

# --- Build ----------------------------------------------------------------------

build_started=$(now)
if ! { cmake --preset windows && cmake --build --preset windows -j "$(nproc)" && cpack --preset windows; } >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "FAIL: the windows preset builds and packs its zip"
  exit 1
fi
# The checks run the program as the zip holds it, unpacked.
zip_file=$(ls "$bin"/packages/vardelune-*-win32.zip)
unzip -q "$zip_file" -d "$work/zip"
unpacked=$(echo "$work"/zip/vardelune-*-win32)
echo "Build: $(since "$build_started") s"

# --- Checks ---------------------------------------------------------------------

wait "$boot_pid" || true
boot_pid=""

# shows READER PATTERN: the screen READER prints matches the extended regular expression.
shows() {
  local screen
  screen=$("$1" || true)
  grep -qE -- "$2" <<<"$screen"
}
wait_for() { wait_until 15 shows "$@"; }
wait_for_file() { wait_until "${2:-15}" test -s "$1"; }
# The character at row $2, column $3 of the screen text $1 (counted from 0).
cell() {
  local line
  line=$(sed -n "$(($2 + 1))p" <<<"$1")
  printf '%s' "${line:$3:1}"
}
# The screen of the playfield: frame corners, the score panel, the frame's
# bottom row and the resting head at column 36 of row 24.
is_playfield() {
  [[ $(cell "$1" 0 0) == "╔" && $(cell "$1" 0 73) == "╦" && $(cell "$1" 0 79) == "╗" &&
     $(sed -n 2p <<<"$1") == *"║Score║" && $(cell "$1" 48 0) == "╚" && $(cell "$1" 48 73) == "╝" &&
     $(cell "$1" 24 36) == "*" ]]
}
playfield_in() {
  local screen
  screen=$("$1" || true)
  is_playfield "$screen"
}
# A fresh directory holding a copy of the program, as it would be installed.
install_copy() {
  mkdir -p "$work/$1"
  cp "$unpacked/Vardelune.exe" "$work/$1/"
  echo "$work/$1"
}
# The program in its own tmux pane of 80 x 50; its exit code lands in "exit-code".
start_in_pane() {
  tmux -u -L "$tmux_socket" new-session -d -s "$1" -x 80 -y 50 \
    "cd '$2' && wine Vardelune.exe; echo \$? > exit-code; sleep 600"
  pane_name=$1
}
pane() { tmux -u -L "$tmux_socket" capture-pane -p -t "$pane_name"; }
keys() { tmux -L "$tmux_socket" send-keys -t "$pane_name" "$@"; }
exit_code_is() { wait_for_file "$1/exit-code" 10 && [[ $(cat "$1/exit-code") == "$2" ]]; }
empty_table_written() { cmp -s "$1/HS.txt" <(printf 'Empty=0\r\n%.0s' {1..10}); }

# An FTP server on the loopback address, its login directory empty for now.
ftp_home=$work/ftp-home
mkdir -p "$ftp_home"
ftp_password="pw-$RANDOM$RANDOM"
/usr/bin/python3 "$root/tests/support/ftp_server.py" "$ftp_home" player "$ftp_password" "$work/ftp.log" >"$work/ftp-port" &
ftp_pid=$!
wait_for_file "$work/ftp-port" 10
ftp_port=$(head -1 "$work/ftp-port")
# And one that takes no login without TLS, on a certificate of its own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/tls.key" -out "$work/tls.pem" 2>/dev/null
/usr/bin/python3 "$root/tests/support/ftp_server.py" "$ftp_home" player "$ftp_password" "$work/tls-ftp.log" \
  --tls "$work/tls.pem" "$work/tls.key" --tls-required >"$work/tls-ftp-port" &
tls_ftp_pid=$!
wait_for_file "$work/tls-ftp-port" 10
tls_ftp_port=$(head -1 "$work/tls-ftp-port")

# 0. One self-contained program: no DLL of the compiler's (libstdc++, libgcc,
#    winpthread), only the system's own.
system_dlls_only() {
  local dlls
  dlls=$(i686-w64-mingw32-objdump -p "$bin/Vardelune.exe" | awk '/DLL Name:/ { print tolower($3) }')
  [[ -n $dlls ]] && ! grep -qvxE 'kernel32|user32|advapi32|ole32|wininet|winmm|msvcrt' <<<"${dlls//.dll/}"
}
report "Vardelune.exe imports only system DLLs" system_dlls_only

# 0b. The zip: the stripped program beside its texts, each text with CR LF.
zip_holds() {
  [[ $(cd "$unpacked" && ls | tr '\n' ' ') == "LICENSE.txt README.txt Vardelune.exe copyright.txt " ]]
}
report "the zip holds Vardelune.exe, README.txt, LICENSE.txt and copyright.txt" zip_holds
crlf_only() {  # every line ends with CR LF
  local file
  for file in "$@"; do
    [[ -s $file ]] && ! grep -qv $'\r$' "$file" || return 1
  done
}
report "the zip's texts end their lines with CR LF" \
  crlf_only "$unpacked/README.txt" "$unpacked/LICENSE.txt" "$unpacked/copyright.txt"
# The zip's README.txt is written for Windows players: nothing of Linux, no
# Markdown links (dead in a text file), and the owner-only settings told.
linux_only='ALSA|Debian|\bapt\b|apt-get|chmod|XDG|Ctrl\+Z|\.sh\b|/usr|~/|Linux|sudo|dpkg|systemd'
report "README.txt names nothing of Linux (ALSA, Debian, apt, chmod, XDG, Ctrl+Z, .sh, /usr, ~/...)" \
  bash -c "! grep -inE '$linux_only' '$unpacked/README.txt'"
report "README.txt has no Markdown links" bash -c "! grep -qE '\\]\\(|\\]\\[|\\]:' '$unpacked/README.txt'"
report "README.txt tells how to make the settings owner-only (icacls)" grep -q 'icacls Vardelune.ini' "$unpacked/README.txt"
stripped() { i686-w64-mingw32-objdump -t "$1" | grep -q "no symbols"; }
report "Vardelune.exe is stripped ($(du -k "$unpacked/Vardelune.exe" | cut -f1) KiB)" stripped "$unpacked/Vardelune.exe"

# 1. The services without a console, and WinINet against the FTP server.
check_output=$(wine "$bin/win32_platform_check.exe" 127.0.0.1 "$ftp_port" player "$ftp_password" "$tls_ftp_port" 2>&1 |
  tr -d '\r') || true
grep -v "passed, .* failed" <<<"$check_output" || true
report "platform services: $(tail -1 <<<"$check_output")" grep -qx "[0-9]* passed, 0 failed" <<<"$check_output"
report "WinINet uses active mode (PORT, never PASV)" \
  bash -c "grep -q '<- PORT ' '$work/ftp.log' && ! grep -qE '<- (PASV|EPSV)' '$work/ftp.log'"
binary_transfers() {
  awk '/<- TYPE / { type = $NF } /<- (STOR|RETR) / { n++; if (type != "I") ascii = 1 } END { exit !(n > 0 && !ascii) }' "$1"
}
report "WinINet transfers files in binary (TYPE I for each STOR and RETR)" binary_transfers "$work/ftp.log"
rm -rf "${ftp_home:?}"/*

# 2. A game in a tmux pane: the start-up question, the table, the playfield, Esc.
dir=$(install_copy smoke)
start_in_pane smoke "$dir"
report "the start-up question asks for the number of players" wait_for pane "Please enter Number of player"
keys 1 Enter
report "the high-score table is shown, offline" wait_for pane "High Score: \(internet Connection is OFF!\)"
keys Escape
report "the playfield is drawn with its frame and score panel" wait_until 15 playfield_in pane
keys Escape
report "Esc ends the program with exit code 0" exit_code_is "$dir" 0
report "HS.txt is written beside the program: ten lines Empty=0 with CR LF" empty_table_written "$dir"
report "Vardelune.ini is written beside the program" grep -q "KeyboardP2=0" "$dir/Vardelune.ini"

# 3. Ctrl+C ends the game as a quit does, its files written.
dir=$(install_copy interrupt)
start_in_pane interrupt "$dir"
wait_for pane "Please enter Number of player" || true
keys C-c
report "Ctrl+C ends the program with exit code 130 (128 + SIGINT)" exit_code_is "$dir" 130
report "after Ctrl+C the shut-down hooks have written HS.txt" empty_table_written "$dir"

# 4. Steering: a console window under Xvfb, the arrow key held by xdotool and
#    seen through GetAsyncKeyState. The window's text is read by the recorder.
if [[ -n ${DISPLAY:-} ]]; then
  dir=$(install_copy steer)
  cp "$bin/console_recorder.exe" "$dir/"
  (cd "$dir" && wineconsole console_recorder.exe screen.txt Vardelune.exe >/dev/null 2>&1; echo $? >exit-code) &
  window_screen() { cat "$dir/screen.txt" 2>/dev/null || true; }
  find_window() { xdotool search --name console_recorder 2>/dev/null | head -1; }
  # Keys typed by xdotool go to the window that has the focus.
  press() { xdotool windowfocus "$(find_window)" 2>/dev/null && xdotool "$@"; }
  wait_for find_window . || true
  wait_for window_screen "Please enter Number of player" && press type 1 && press key Return
  wait_for window_screen "High Score:" && press key Escape
  report "the playfield is drawn in the console window" wait_until 15 playfield_in window_screen
  # The head, a right-pointing triangle, on row 24 right of where the snake rested.
  head_went_right() {
    local row before
    row=$(window_screen | sed -n 25p)
    before=${row%%►*}
    [[ $row == *►* && ${#before} -gt 36 ]]
  }
  press keydown Right
  report "a held Right arrow moves the snake right (GetAsyncKeyState)" wait_until 5 head_went_right
  press keyup Right
  press key Escape
  report "Esc ends the program in the console window with exit code 0" exit_code_is "$dir" 0
else
  report "Xvfb starts" false
fi

# 5. The shared table fetched at start-up over FTP: the title says ON.
printf 'Ada=42\r\nBea=30\r\nCyd=21\r\nDan=15\r\nEve=11\r\nFay=8\r\nGus=5\r\nHal=3\r\nIda=2\r\nJon=1\r\n' >"$ftp_home/HS_NET"
dir=$(install_copy online)
printf '[Ftp]\r\nHost=127.0.0.1:%s\r\nUser=player\r\nPassword=%s\r\n' "$ftp_port" "$ftp_password" >"$dir/Vardelune.ini"
chmod 600 "$dir/Vardelune.ini"  # a password is used only from a file of its owner's alone
start_in_pane online "$dir"
wait_for pane "Please enter Number of player" && keys 1 Enter
report "the table fetched at start-up shows ON in its title" wait_for pane "High Score: \(internet Connection is ON!\)"
report "the fetched table is the server's" wait_for pane "Ada.*42"
keys Escape
wait_until 15 playfield_in pane && keys Escape
report "the online game ends with exit code 0" exit_code_is "$dir" 0
report "HS.txt holds the fetched table and no HS_NET is left" \
  bash -c "cmp -s '$dir/HS.txt' '$ftp_home/HS_NET' && [[ ! -e '$dir/HS_NET' ]]"

echo "Checks: $(since "$started") s, the build's time included"
report_summary
