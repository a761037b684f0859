#!/bin/sh
# Runs a test binary against a real Secret Service.
#
#   with-keyring.sh run BINARY [ARG…]  gnome-keyring-daemon, unlocked, in a private D-Bus
#                                   session: the whole binary with its own arguments
#   with-keyring.sh keyring BINARY  gnome-keyring-daemon, unlocked, in a private D-Bus
#                                   session: every test but NoSessionBus.* and LockedKeyring.*
#   with-keyring.sh locked BINARY   the same in a keyring of its own, since its tests lock
#                                   the collection for good: only LockedKeyring.*
#   with-keyring.sh no-bus BINARY   a session bus address where nothing listens: only
#                                   NoSessionBus.*
#
# HOME and the XDG folders live in a temporary folder that is removed afterwards, so the
# user's own keyring is never touched.
set -eu
mode=$1
binary=$2
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/zembrot-keyring-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
unset SECRET_BACKEND GNOME_KEYRING_CONTROL

status=0
case $mode in
  keyring|locked)
    if [ "$mode" = keyring ]; then filter='-NoSessionBus.*:LockedKeyring.*'; else filter='LockedKeyring.*'; fi
    dbus-run-session -- sh -c '
      printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      "$0" --gtest_filter="$1"' "$binary" "$filter" || status=$?
    ;;
  run)
    dbus-run-session -- sh -c '
      printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      "$@"' sh "$binary" "$@" || status=$?
    ;;
  no-bus)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/nothing-listens-here" \
      "$binary" --gtest_filter=NoSessionBus.* || status=$?
    ;;
  *)
    echo "with-keyring.sh: unknown mode $mode" >&2
    status=2
    ;;
esac
exit $status
