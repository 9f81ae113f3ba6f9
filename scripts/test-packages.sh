#!/usr/bin/env bash
# The Debian packages, made and installed as the README tells a reader: its
# own build, package and install commands, read from README.md, run in a
# fresh copy of the project where the test-only packages (GoogleTest,
# libvterm, pyftpdlib) are hidden by a mount namespace. Then the packages are
# checked as Debian checks its games (lintian --pedantic, hardening, the
# desktop entry, the AppStream metadata, compressed docs, manuals whose paths
# hold at 80 columns), a short game is played from /usr/games/vardelune in a
# tmux pane (its files must land in the user's XDG folders), and the
# packages are removed. A version of them installed before is put back, so
# the machine is left as it was found. Prints a PASS or FAIL line per check
# and exits non-zero when one failed. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/checks.sh
source scripts/lib/packages.sh
source scripts/lib/readme.sh
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# --- Installs -----------------------------------------------------------------

scripts/install-deps.sh
install_missing dpkg-dev dpkg-repack file lintian devscripts tmux man-db groff-base \
  desktop-file-utils appstream util-linux

# The packages are the machine's: one run at a time installs and removes them.
exec {lock}>/run/lock/vardelune-test-packages.lock
flock -n "$lock" || { echo "Waiting for another run of test-packages.sh"; flock "$lock"; }

work=$(mktemp -d)
tmux_socket="vardelune-packages-$$"
ours=(vardelune vardelune-merge)
installed=0
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  if [[ $installed -eq 1 ]]; then as_root dpkg -r "${ours[@]}" >/dev/null 2>&1 || true; fi
  # What was installed before comes back.
  if compgen -G "$work/saved/*.deb" >/dev/null; then as_root dpkg -i "$work"/saved/*.deb >/dev/null || true; fi
  as_root rm -rf "$work"
}
trap cleanup EXIT

# The packages installed before this run, packed again from what dpkg holds.
mkdir -p "$work/saved"
for package in "${ours[@]}"; do
  [[ -z $(missing_packages "$package") ]] || continue
  echo "Keeping the installed $package $(dpkg-query -W -f='${Version}' "$package") to put back afterwards"
  (cd "$work/saved" && as_root dpkg-repack "$package" >/dev/null)
done

# --- The README's commands, without the test-only packages ----------------------

# A copy of the project's files as they stand, with no build in it.
src=$work/src
mkdir -p "$src"
git ls-files -z | tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$src"

multiarch=$(gcc -print-multiarch)
hidden=(/usr/include/gtest /usr/include/gmock "/usr/lib/$multiarch/cmake/GTest"
  /usr/include/vterm.h /usr/include/vterm_keycodes.h "/usr/lib/$multiarch/pkgconfig/vterm.pc"
  /usr/lib/python3/dist-packages/pyftpdlib)
readme_commands() {  # the block, or a failing line when the README has none there
  local block
  block=$(readme_block "$@")
  [[ -n $block ]] && echo "$block" || echo "echo 'README.md has no commands in $1'; exit 1"
}
{
  echo "set -ex"
  echo "export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)"
  # As root the README's sudo is not needed; elsewhere it installs into the
  # scratch root of DESTDIR too.
  echo 'if [[ $(id -u) -eq 0 ]]; then sudo() { "$@"; }; else sudo() { command sudo env ${DESTDIR:+DESTDIR="$DESTDIR"} "$@"; }; fi'
  echo "# Play: to build by hand"
  readme_commands "Play" 2
  echo "build/release/vardelune --version"
  echo "# Install from a package"
  readme_commands "Install from a package"
  echo "# Install from source, into a scratch root and a scratch home"
  echo "export DESTDIR='$work/root' HOME='$work/home'"
  readme_commands "Install from source"
} >"$work/readme.sh"
cat >"$work/hidden.sh" <<HIDE
set -e
mkdir -p '$work/empty'
: >'$work/empty-file'
for path in ${hidden[*]}; do
  if [[ -d \$path ]]; then mount --bind '$work/empty' "\$path"
  elif [[ -e \$path ]]; then mount --bind '$work/empty-file' "\$path"; fi
done
cd '$src'
# Proof that the packages are hidden: the tests cannot be configured.
if cmake -S . -B '$work/with-tests' -DVARDELUNE_TESTS=ON >'$work/with-tests.log' 2>&1; then
  echo "the build with tests configured although GoogleTest is hidden"; exit 3
fi
grep -q "Could NOT find GTest" '$work/with-tests.log' || { cat '$work/with-tests.log'; exit 3; }
echo "GoogleTest is hidden: the build with tests does not configure"
if [[ \$(id -u) -ne $(id -u) ]]; then
  exec setpriv --reuid=$(id -u) --regid=$(id -g) --init-groups env HOME="$HOME" bash '$work/readme.sh'
fi
exec bash '$work/readme.sh'
HIDE
readme_status=0
as_root unshare --mount --propagation private bash "$work/hidden.sh" >"$work/readme.log" 2>&1 || readme_status=$?
installed=1
[[ $readme_status -eq 0 ]] || tail -40 "$work/readme.log"
report "the test-only packages are hidden (the build with tests finds no GoogleTest)" \
  grep -q "GoogleTest is hidden" "$work/readme.log"
report "the README's build, package and install commands run without the test-only packages" \
  test "$readme_status" -eq 0
[[ $readme_status -eq 0 ]] || { report_summary; exit 1; }

game_deb=$(ls "$src"/build/release/packages/vardelune_*.deb)
server_deb=$(ls "$src"/build/release/packages/vardelune-merge_*.deb)
bin=$src/build/release

# --- The packages ---------------------------------------------------------------

# Fortify, stack protector, PIE, full RELRO (control-flow protection needs a
# libc built for it, which Debian 12's is not).
hardened() { hardening-check --nocfprotection "$@"; }
report "the merge tool is hardened (hardening-check)" hardened "$bin/vardelune-merge"
# The game and its FTP client module are built with the same flags, but their
# memcpy, memmove and read all take sizes known only at run time, which
# fortify leaves as they are (the game calls no printf): hardening-check then
# finds no protected call to tell it by.
report "the game and its FTP client module are hardened (hardening-check, fortify as the build sets it)" \
  hardened --nofortify "$bin/vardelune" "$bin/vardelune-ftp.so"
stripped() { file "$@" | grep -c ', stripped$' | grep -qx "$#"; }
report "the programs and the FTP client module are stripped" \
  stripped "$bin/vardelune" "$bin/vardelune-merge" "$bin/vardelune-ftp.so"

# lintian exits 1 when it reports errors, more when it could not check.
lintian_status=0
lintian --pedantic --tag-display-limit 0 "$game_deb" "$server_deb" 2>/dev/null >"$work/lintian" || lintian_status=$?
sed 's/^/  lintian: /' "$work/lintian"
report "lintian --pedantic checked both packages and reports no error and no warning" \
  bash -c "[[ $lintian_status -le 1 ]] && ! grep -qE '^(E|W): ' '$work/lintian'"
report "the game is in Section games, the merge tool in Section net" \
  bash -c "[[ \$(dpkg-deb -f '$game_deb' Section) == games && \$(dpkg-deb -f '$server_deb' Section) == net ]]"

dpkg-deb -x "$game_deb" "$work/game"
dpkg-deb -x "$server_deb" "$work/server"
report "the game's package puts it in /usr/games, its FTP client module in /usr/lib/$multiarch/vardelune" \
  test -x "$work/game/usr/games/vardelune" -a -f "$work/game/usr/lib/$multiarch/vardelune/vardelune-ftp.so"
report "desktop-file-validate finds nothing in the desktop entry" \
  bash -c "out=\$(desktop-file-validate '$work/game/usr/share/applications/vardelune.desktop' 2>&1) && [[ -z \$out ]]"
desktop_entry_has() { grep -qx "$1" "$work/game/usr/share/applications/vardelune.desktop"; }
report "the desktop entry opens a terminal, in Game;ArcadeGame;" \
  bash -c "$(declare -f desktop_entry_has); work='$work'; desktop_entry_has Terminal=true && desktop_entry_has 'Categories=Game;ArcadeGame;'"
report "appstreamcli validate --no-net passes the AppStream metadata with no warning" \
  bash -c "out=\$(appstreamcli validate --no-net '$work'/game/usr/share/metainfo/*.metainfo.xml 2>&1) && ! grep -qE '^(E|W):' <<<\"\$out\""
icons_present() {
  local icons=$work/game/usr/share/icons/hicolor size
  [[ -s $icons/scalable/apps/vardelune.svg ]] || return 1
  for size in 16 32 48 64 128 256; do
    file "$icons/${size}x$size/apps/vardelune.png" | grep -q "PNG image data, $size x $size" || return 1
  done
}
report "the icon comes scalable (SVG) and in PNG sizes 16 to 256" icons_present
# gzip -9n leaves the name out (flag byte 0) and writes no time (four bytes 0).
compressed_as_debian() {
  local file
  for file in "$@"; do
    [[ $(od -An -tx1 -j3 -N5 "$file" | tr -d ' \n') == 0000000000 ]] && gzip -t "$file" || return 1
  done
}
for tree in game/usr/share/doc/vardelune server/usr/share/doc/vardelune-merge; do
  report "$(basename "$tree"): README, changelog and changelog.Debian gzip -9n, copyright plain" \
    bash -c "$(declare -f compressed_as_debian); cd '$work/$tree' && compressed_as_debian README.md.gz changelog.gz changelog.Debian.gz && test -s copyright && ! test -e README.md"
done

# The manuals at 80 columns, as man shows them: every path of the manual (a
# word with a "/", taken from a rendering too wide to break a line) whole, and
# the text neither hyphenated nor stretched (the same as when told so).
manual_paths() {
  zcat "$1" | groff -man -Tutf8 -rLL=1000n 2>/dev/null | col -bx |
    grep -oE '[^ ]*[[:alnum:]~.$_]/[^ ]*|[^ ]*/[[:alnum:]~.$_][^ ]*' | sed -E 's/^[(]+//; s/[),.;:]+$//' | sort -u
}
paths_unbroken() {
  local narrow path broken=0
  narrow=$(MANWIDTH=80 man -l "$1" 2>/dev/null | col -bx)
  [[ -n $(manual_paths "$1") ]] || return 1
  while read -r path; do
    grep -qF -- "$path" <<<"$narrow" || { echo "  broken at 80 columns: $path"; broken=1; }
  done < <(manual_paths "$1")
  [[ $broken -eq 0 ]]
}
unhyphenated_unstretched() {
  cmp -s <(MANWIDTH=80 man -l "$1" 2>/dev/null | col -bx) \
    <(MANWIDTH=80 MANROFFOPT='-rHY=0 -dAD=l' man -l "$1" 2>/dev/null | col -bx)
}
release_dated() { zcat "$1" | grep -qE '^\.TH [^ ]+ [0-9] "[0-9]{4}-[0-9]{2}-[0-9]{2}"'; }
for manual in game/usr/share/man/man6/vardelune.6.gz server/usr/share/man/man8/vardelune-merge.8.gz; do
  name=$(basename "$manual" .gz)
  report "$name at 80 columns holds every path whole" paths_unbroken "$work/$manual"
  report "$name at 80 columns is neither hyphenated nor stretched" unhyphenated_unstretched "$work/$manual"
  report "$name carries the release's date in its title line" release_dated "$work/$manual"
done
ftp_keys_documented() {
  local text key
  text=$(MANWIDTH=80 man -l "$work/game/usr/share/man/man6/vardelune.6.gz" 2>/dev/null | col -bx)
  for key in Host User Password Passive Tls CaFile; do grep -qE "^ +$key( |$)" <<<"$text" || return 1; done
}
report "vardelune(6) documents every [Ftp] key" ftp_keys_documented
helps_list() {  # helps_list PROGRAM OPTION...: --help names every option
  local help option
  help=$("$1" --help)
  for option in "${@:2}"; do grep -qE -- "(^| )$option( |$)" <<<"$help" || return 1; done
}
report "vardelune --help lists --help and --version" helps_list "$bin/vardelune" --help --version
report "vardelune-merge --help lists --watch, --help and --version" \
  helps_list "$bin/vardelune-merge" --watch --help --version

# --- Installed from source, in the scratch root -----------------------------------

from_source_installed() {  # from_source_installed ROOT: the files below the prefix ROOT
  [[ -x $1/games/vardelune && -x $1/sbin/vardelune-merge && -f $1/share/vardelune/installed &&
     -s $1/share/applications/vardelune.desktop && -s $1/share/man/man6/vardelune.6.gz &&
     -s $1/lib/systemd/system/vardelune-merge@.service ]]
}
report "sudo cmake --install puts the game in /usr/local/games, the tool in /usr/local/sbin" \
  from_source_installed "$work/root/usr/local"
report "cmake --install --prefix ~/.local puts the game in ~/.local/games" \
  from_source_installed "$work/root$work/home/.local"

# --- Installed from the packages --------------------------------------------------

report "the README's dpkg -i installed both packages" \
  bash -c "[[ -z \$(source scripts/lib/packages.sh; missing_packages ${ours[*]}) ]]"
report "vardelune --version names the version" bash -c '[[ $(/usr/games/vardelune --version) =~ ^vardelune\ [0-9]+\.[0-9]+\.[0-9]+$ ]]'
report "vardelune-merge --version names the version" bash -c '[[ $(/usr/sbin/vardelune-merge --version) =~ ^vardelune-merge\ [0-9] ]]'
report "the merge tool's unit starts the installed tool" \
  grep -qx 'ExecStart=/usr/sbin/vardelune-merge ${VARDELUNE_MERGE_DIR} --watch ${VARDELUNE_MERGE_WATCH} --html ${VARDELUNE_MERGE_HTML} --json ${VARDELUNE_MERGE_JSON}' \
  /usr/lib/systemd/system/vardelune-merge@.service
report "the manuals are installed" test -s /usr/share/man/man6/vardelune.6.gz -a -s /usr/share/man/man8/vardelune-merge.8.gz
report "the game's FTP client module is installed, its libcurl a dependency of the package" bash -c \
  "test -s /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vardelune/vardelune-ftp.so && dpkg-deb -f '$game_deb' Depends | grep -q libcurl"

# A short game in a tmux pane of 80 x 50 from the installed copy, as the user
# running this script, with a home of its own.
home=$work/player
mkdir -p "$home"
program=/usr/games/vardelune
tmux -u -L "$tmux_socket" new-session -d -s game -x 80 -y 50 \
  "cd / && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='$home' TERM=xterm-256color $program; echo \$? >'$work/exit-code'; sleep 600"
pane() { tmux -u -L "$tmux_socket" capture-pane -p -t game; }
shows() { pane | grep -qE -- "$1"; }
keys() { tmux -L "$tmux_socket" send-keys -t game "$@"; }
report "the installed game asks for the number of players" wait_until 15 shows "Please enter Number of player"
keys 1 Enter
report "the high-score table is shown" wait_until 15 shows "High Score: \(internet Connection is OFF!\)"
keys Escape
playfield() { pane | grep -q "║Score║" && ! pane | grep -q "High Score:"; }
report "the playfield is drawn" wait_until 15 playfield
keys Right
sleep 0.5
keys Escape
report "Esc ends the game with exit code 0" wait_until 15 bash -c "[[ \$(cat '$work/exit-code' 2>/dev/null) == 0 ]]"
report "HS.txt lands in ~/.local/share/vardelune" \
  cmp -s "$home/.local/share/vardelune/HS.txt" <(printf 'Empty=0\r\n%.0s' {1..10})
report "the settings land in ~/.config/vardelune, the user's alone" \
  bash -c "grep -q KeyboardP2=0 '$home/.config/vardelune/vardelune.ini' && [[ \$(stat -c %a '$home/.config/vardelune/vardelune.ini') == 600 ]]"
report "nothing is written beside the installed program" \
  bash -c "[[ ! -e /usr/games/HS.txt && ! -e /usr/games/vardelune.ini ]]"

quietly() { "$@" >/dev/null; }
report "dpkg removes both packages" quietly as_root dpkg -r "${ours[@]}"
installed=0
report "no file of theirs is left" \
  bash -c '[[ ! -e /usr/games/vardelune && ! -e /usr/sbin/vardelune-merge && ! -e /usr/share/vardelune ]]'

echo "Packages: $(du -k "$game_deb" | cut -f1) KiB $(basename "$game_deb"), $(du -k "$server_deb" | cut -f1) KiB $(basename "$server_deb")"
report_summary
