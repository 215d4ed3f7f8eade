#!/usr/bin/env bash
# Runs a command for at most SECONDS in a network of its own that holds only
# the loopback device, under a host name of its own, and in a process space
# of its own whose processes all end with it: a server the command starts is
# reachable on 127.0.0.1 only, meets no other run's server (its ports and
# its pid file /tmp/.octave-<host name>.pid are its own) and cannot outlive
# the command. Where that needs privileges this run lacks (not root, no
# unshare), the command runs as it stands, still for at most SECONDS.
# Usage: isolated.sh SECONDS COMMAND [ARGUMENTS...]
set -u
limit="$1"
shift
if [ "${STEREO_ISOLATED:-}" = inside ]; then
  ip link set lo up || exit 1
  hostname "$STEREO_HOST" || exit 1
  exec timeout -k 5 "$limit" "$@"
fi
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null &&
   unshare --net --uts --pid --fork --kill-child --mount-proc true 2>/dev/null; then
  STEREO_ISOLATED=inside STEREO_HOST="stereo-test-$$" \
    exec unshare --net --uts --pid --fork --kill-child --mount-proc "$0" "$limit" "$@"
fi
echo "isolated.sh: no namespaces here; running on the machine's own network" >&2
exec timeout -k 5 "$limit" "$@"
