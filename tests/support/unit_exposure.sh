#!/bin/sh
# unit_exposure.sh UNIT.in MAXIMUM
#
# Rates an instance of a template unit with `systemd-analyze security` (no
# running systemd needed) and fails when its overall exposure is above
# MAXIMUM (0.0 to 10.0), printing the rating either way.
set -eu
template=$1
maximum=$2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
name=$(basename "$template" .in)
unit="$folder/$(echo "$name" | sed 's/@\./@test./')"
sed 's|@SBINDIR@|/usr/sbin|g' "$template" >"$unit"
# systemd-analyze takes the limit in tenths.
limit=$(echo "$maximum" | awk '{ printf "%d", $1 * 10 }')
status=0
rating=$(systemd-analyze security --offline=true --threshold="$limit" "$unit" 2>&1) || status=$?
printf '%s\n' "$rating" | tail -n 1
exit "$status"
