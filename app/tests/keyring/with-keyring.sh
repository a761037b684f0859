#!/bin/sh
# Runs a test binary inside a private D-Bus session with an unlocked gnome-keyring, in a
# temporary HOME that is removed afterwards, so the user's own keyring is never touched.
set -eu
binary=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/app-keyring-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$work/run"
unset SECRET_BACKEND GNOME_KEYRING_CONTROL

exec dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' sh "$binary" "$@"
