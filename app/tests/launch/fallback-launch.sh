#!/bin/sh
# Launches the application with an address the engine refuses, under a virtual X server:
# it must say why the engine couldn't start and keep running on the fallback engine.
set -eu
binary=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/app-launch-XXXXXX")
pid=
cleanup() {
  # End the whole session (the X server and the application), or the application outlives
  # the test without a display.
  [ -n "$pid" ] && kill -TERM "-$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# No journal here: the log goes to standard error.
export SYSTEMD_JOURNAL_STREAM= 
setsid bash "$(dirname "$0")/xvfb.sh" "$binary" --sandbox "$work/sandbox" --api ftp://x >"$work/out" 2>"$work/err" &
pid=$!

# Up to 20 s for the line; then the process must still be running.
i=0
while [ $i -lt 200 ] && ! grep -q "The engine couldn't start: configuration: " "$work/err"; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
  i=$((i + 1))
done
if ! grep -q "The engine couldn't start: configuration: " "$work/err"; then
  echo "no fallback line; stderr was:" >&2
  cat "$work/err" >&2
  exit 1
fi
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the application did not stay up; stderr was:" >&2
  cat "$work/err" >&2
  exit 1
fi
grep "The engine couldn't start" "$work/err"
