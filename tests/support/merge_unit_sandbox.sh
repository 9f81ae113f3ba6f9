#!/bin/sh
# merge_unit_sandbox.sh ACCOUNT FOLDER COMMAND...
#
# Runs COMMAND as ACCOUNT inside the sandbox of vardelune-merge@.service,
# set up by hand for machines where systemd does not run as PID 1 (the
# tests' containers). Needs root. What it applies, by the unit's names:
#   User=              setpriv --reuid/--regid/--init-groups
#   NoNewPrivileges=   setpriv --no-new-privs
#   CapabilityBoundingSet= (empty), AmbientCapabilities= (empty)
#                      setpriv --bounding-set -all, --inh-caps -all
#   ProtectSystem=strict, ReadWritePaths=FOLDER
#                      every mount read-only but FOLDER, /tmp, /dev, /proc, /sys
#   PrivateTmp=        a /tmp and /var/tmp of its own (tmpfs)
#   ProtectHome=tmpfs  an empty, read-only /home, /root and /run/user
#   PrivateDevices=    a /dev of its own with null, zero, full, random, urandom
#   PrivateNetwork=, PrivateIPC=, ProtectHostname=
#                      network, IPC and host-name namespaces of its own
#   ProtectProc=invisible, ProcSubset=pid
#                      a /proc of its own with hidepid=invisible,subset=pid
#   UMask=0027, and the folder as the working directory
# What it does not apply (seccomp and user namespaces need systemd or code of
# their own): SystemCallFilter=, RestrictAddressFamilies= (PrivateNetwork=
# leaves no network to reach), MemoryDenyWriteExecute=, LockPersonality=,
# RestrictNamespaces=, PrivateUsers=.
set -eu
if [ $# -lt 3 ]; then
  echo "usage: $0 ACCOUNT FOLDER COMMAND..." >&2
  exit 2
fi
account=$1
folder=$(realpath "$2")
shift 2
group=$(id -gn "$account")
# The program is held open, so that one in a folder the sandbox hides still runs.
exec 9<"$1"
shift

# No PID namespace: the program stays this process, which its caller signals.
exec unshare --mount --propagation private --net --ipc --uts -- \
  sh -eu -c '
account=$1 group=$2 folder=$3
shift 3
exec 3<"$folder" 4</dev/null 5</dev/zero 6</dev/full 7</dev/random 8</dev/urandom

# PrivateTmp: a fresh /tmp and /var/tmp; the folder, held open, is bound
# back when it lives there.
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /var/tmp
mkdir -p "$folder"
mount --no-canonicalize --bind /proc/self/fd/3 "$folder"
exec 3<&-

# PrivateDevices: a /dev with the harmless devices only.
mount -t tmpfs -o mode=755,nosuid,noexec tmpfs /dev
number=4
for device in null zero full random urandom; do
  touch /dev/$device
  mount --no-canonicalize --bind /proc/self/fd/$number /dev/$device
  number=$((number + 1))
done
exec 4<&- 5<&- 6<&- 7<&- 8<&-

# ProtectProc=invisible, ProcSubset=pid: the processes of other accounts and
# the settings of the kernel out of sight.
mount -t proc -o nosuid,nodev,noexec,hidepid=invisible,subset=pid proc /proc

# ProtectHome=tmpfs.
for home in /home /root /run/user; do
  [ -d "$home" ] && mount -t tmpfs -o ro,mode=755 tmpfs "$home"
done

# ProtectSystem=strict with ReadWritePaths: the rest read-only, deepest
# mounts last so that a remount does not hide one below it.
awk "{ print \$5 }" /proc/self/mountinfo | sort -u | while read -r point; do
  case "$point" in
    "$folder" | /tmp | /var/tmp | /dev | /dev/* | /proc | /proc/* | /sys | /sys/*) ;;
    *) mount -o remount,bind,ro "$point" 2>/dev/null || mount -o remount,ro "$point" 2>/dev/null || true ;;
  esac
done

umask 0027
cd "$folder"
exec setpriv --reuid="$account" --regid="$group" --init-groups --no-new-privs \
  --bounding-set=-all --inh-caps=-all -- /proc/self/fd/9 "$@"
' sh "$account" "$group" "$folder" "$@"
