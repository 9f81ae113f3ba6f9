#!/usr/bin/env bash
# Installs the Debian packages the build needs (and, with --tests, the tests),
# asking apt only for what is missing. Uses sudo when not run as root.
set -euo pipefail
source "$(dirname "$0")/lib/packages.sh"

packages=(cmake g++ make pkg-config libasound2-dev libcurl4-openssl-dev uuid-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(libgtest-dev libvterm-dev clang libclang-rt-14-dev python3-pyftpdlib python3-openssl
    iproute2 iptables procps vsftpd openssl chromium systemd)
  # The game in a real terminal, sent real key events (xvfb-run needs xauth).
  packages+=(xvfb xauth xfonts-base xterm xdotool)
fi
install_missing "${packages[@]}"
