#!/usr/bin/env bash
# The Debian packages, checked as a user would meet them: builds them with
# CPack from the release build, checks the programs' hardening and the
# packages with lintian (no errors allowed), installs both with dpkg, runs
# `vardelune --version`, plays a short game in a tmux pane from the
# installed copy (its files must land in the XDG folders of the user, root
# included), and removes both packages again. Prints a PASS or FAIL line per
# check and exits non-zero when one failed. Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/checks.sh
export LANG=C.UTF-8 LC_ALL=C.UTF-8

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

# --- Installs -----------------------------------------------------------------

scripts/install-deps.sh
packages=(dpkg-dev file lintian devscripts tmux)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- Build ----------------------------------------------------------------------

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target vardelune vardelune-merge compressed_docs >/dev/null
rm -f build/release/packages/*.deb
cpack --preset deb >/dev/null
game_deb=$(ls build/release/packages/vardelune_*.deb)
server_deb=$(ls build/release/packages/vardelune-merge_*.deb)

# --- Checks ---------------------------------------------------------------------

work=$(mktemp -d)
tmux_socket="vardelune-packages-$$"
installed=0
cleanup() {
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  if [[ $installed -eq 1 ]]; then "${as_root[@]}" dpkg -r vardelune vardelune-merge >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT


# Fortify, stack protector, PIE, full RELRO (control-flow protection needs a
# libc built for it, which Debian 12's is not).
hardened() { hardening-check --nocfprotection "$@"; }
report "the programs are hardened (hardening-check)" hardened build/release/vardelune build/release/vardelune-merge
stripped() { file "$@" | grep -c ', stripped$' | grep -qx "$#"; }
report "the programs are stripped" stripped build/release/vardelune build/release/vardelune-merge

# lintian exits 1 when it reports errors, more when it could not check.
lintian_status=0
lintian --tag-display-limit 0 "$game_deb" "$server_deb" 2>/dev/null >"$work/lintian" || lintian_status=$?
sed 's/^/  lintian: /' "$work/lintian"
report "lintian checked both packages and reports no errors" \
  bash -c "[[ $lintian_status -le 1 ]] && ! grep -q '^E: ' '$work/lintian'"

report "dpkg installs both packages" "${as_root[@]}" dpkg -i "$game_deb" "$server_deb" >/dev/null
installed=1
report "vardelune --version names the version" bash -c '[[ $(vardelune --version) =~ ^vardelune\ [0-9]+\.[0-9]+\.[0-9]+$ ]]'
report "vardelune-merge --version names the version" bash -c '[[ $(vardelune-merge --version) =~ ^vardelune-merge\ [0-9] ]]'
report "the merge tool's unit starts the installed tool" \
  grep -qx 'ExecStart=/usr/sbin/vardelune-merge ${VARDELUNE_MERGE_DIR} --watch ${VARDELUNE_MERGE_WATCH}' \
  /usr/lib/systemd/system/vardelune-merge@.service
report "the manuals are installed" test -s /usr/share/man/man6/vardelune.6.gz -a -s /usr/share/man/man8/vardelune-merge.8.gz
report "the game's FTP client module is installed, its libcurl a dependency of the package" bash -c \
  "test -s /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/vardelune/vardelune-ftp.so && dpkg-deb -f '$game_deb' Depends | grep -q libcurl"

# A short game in a tmux pane of 80 x 50 from the installed copy, as the user
# running this script, with a home of its own.
home=$work/home
mkdir -p "$home"
program=$(command -v vardelune)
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
  bash -c "[[ ! -e '$(dirname "$program")/HS.txt' && ! -e '$(dirname "$program")/vardelune.ini' ]]"

report "dpkg removes both packages" "${as_root[@]}" dpkg -r vardelune vardelune-merge >/dev/null
installed=0
report "no file of theirs is left" bash -c '[[ ! -e /usr/bin/vardelune && ! -e /usr/sbin/vardelune-merge && ! -e /usr/share/vardelune ]]'

echo "Packages: $(du -k "$game_deb" | cut -f1) KiB $(basename "$game_deb"), $(du -k "$server_deb" | cut -f1) KiB $(basename "$server_deb")"
report_summary
