#!/usr/bin/env bash
# scripts/load-test.sh N [--passive] [--spread SECONDS] [--set KEY=VALUE]... [--hash METHOD[:ROUNDS]|default]
#
# The shared table under load: builds the release preset's game, merge tool
# and load driver, then starts vsftpd as the hosting example configures it
# (packaging/examples), the merge tool as its systemd unit runs it, and N
# copies of the game from one address within 10 s (SECONDS), each fetching
# the table, dying at once, entering a unique name and publishing. Prints the
# entries lost, the logins per game, the publish and upload-to-merged times
# (p50, p99) and vsftpd's processor time. Needs root, for vsftpd's account.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $# -lt 1 ]]; then
  sed -n '2,/^set/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "load-test.sh: needs root (vsftpd logs in a system account made for the run)" >&2
  exit 1
fi
scripts/install-deps.sh --tests
cmake --preset release -DVARDELUNE_TESTS=ON >/dev/null
cmake --build --preset release --target shared_table_load >/dev/null
exec build/release/tests/shared_table_load "$@"
