#!/bin/bash
# Runs a command under a virtual X server of its own and ends the server afterwards.
# The server chooses a free display itself and reports it once it is ready (-displayfd):
# test programs started at the same moment, by this suite or by another on the same
# machine, never race for one display number as `xvfb-run -a` does, where the loser's
# application finds another server and ends at once.
# Usage: xvfb.sh [-s "server arguments"] command [arguments...]
set -u
screen="-screen 0 1280x1024x24"
if [ "${1-}" = "-s" ]; then
  screen=$2
  shift 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
mkfifo "$dir/display"
# shellcheck disable=SC2086 # the server arguments are words
Xvfb -displayfd 3 $screen -nolisten tcp 3>"$dir/display" 2>"$dir/server.log" &
server=$!
# Blocks until the server writes its number, or sees the end when the server fails.
read -r number <"$dir/display"
if [ -z "$number" ]; then
  echo "xvfb.sh: the X server didn't start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"
