#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --tests, the tests),
# asking apt only for what is missing. Uses sudo when not run as root.
set -euo pipefail

packages=(cmake g++ make pkg-config libasound2-dev libcurl4-openssl-dev uuid-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libvterm-dev clang libclang-rt-14-dev python3-pyftpdlib python3-openssl
    iproute2 iptables procps vsftpd openssl)
  # The game in a real terminal, sent real key events (xvfb-run needs xauth).
  packages+=(xvfb xauth xfonts-base xterm xdotool)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
