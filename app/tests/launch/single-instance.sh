#!/bin/bash
# One copy per user, with real processes under a virtual X server and a session bus: a
# plain second copy hands over and ends, a relaunch waits for the old copy and then runs
# without a window, and SIGTERM ends a copy in order so the next one starts as the first.
# Runs inside `xvfb.sh dbus-run-session --`.
set -u
binary=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/app-instance-XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export SYSTEMD_JOURNAL_STREAM=
# The windows are counted on the X server: a platform chosen for headless runs is no use here.
export QT_QPA_PLATFORM=xcb

fail() { echo "FAIL: $*" >&2; exit 1; }
windows() { xwininfo -root -tree 2>/dev/null | grep -c '("zembrot-pello" "Zembrot")  1060x720'; }
wait_windows() {  # count, tenths of a second
  local i=0
  while [ $i -lt "$2" ]; do
    [ "$(windows)" -eq "$1" ] && return 0
    sleep 0.1; i=$((i + 1))
  done
  return 1
}
ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }

"$binary" --sandbox "$work/a" >"$work/a.log" 2>&1 &
a=$!; pids+=("$a")
wait_windows 1 200 || fail "A's window didn't appear"

# A plain second copy hands over and ends with 0 by itself (one that kept running, with a
# window of its own, would be stopped by the time-out).
start=$(date +%s%N)
timeout 30 "$binary" >"$work/b.log" 2>&1; status=$?
[ $status -eq 0 ] || fail "B ended with $status"
[ "$(ms_since "$start")" -le 10000 ] || fail "B took $(ms_since "$start") ms"
wait_windows 1 20 || fail "A's window isn't shown after B"

# A relaunch waits for A; once A is gone it is the running copy, without a window.
"$binary" --relaunched --sandbox "$work/a" >"$work/r.log" 2>&1 &
r=$!; pids+=("$r")
sleep 1
kill -0 "$r" 2>/dev/null || fail "the relaunched copy ended"
kill -KILL "$a"; wait "$a" 2>/dev/null
# The relaunched copy is the running one once it holds the lock (the lock file names its
# process) and a connection to the socket is taken (A's socket went with A).
listening() {
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$1" 2>/dev/null
}
# The channel's folder is the user's own, under the home folder, whatever XDG_RUNTIME_DIR says.
channel() { echo "$HOME"/.local/state/com.zembrot.Pello/*/"$1"; }
i=0
until [ "$(head -n 1 "$(channel com.zembrot.Pello.lock)" 2>/dev/null)" = "$r" ] &&
  listening "$(channel com.zembrot.Pello.socket)"; do
  [ $i -lt 300 ] || fail "the relaunched copy didn't take over"
  sleep 0.1; i=$((i + 1))
done
[ "$(windows)" -eq 0 ] || fail "the relaunched copy opened a window"
timeout 30 "$binary" >"$work/c.log" 2>&1; status=$?
[ $status -eq 0 ] || fail "C ended with $status while the relaunched copy runs"
wait_windows 1 200 || fail "the relaunched copy didn't show its window for C"

# SIGTERM ends it with 0 (in seconds, not at a time-out of its own), and the next copy
# starts as the first.
start=$(date +%s%N)
kill -TERM "$r"; wait "$r"; status=$?
[ $status -eq 0 ] || fail "SIGTERM gave $status"
[ "$(ms_since "$start")" -le 10000 ] || fail "SIGTERM took $(ms_since "$start") ms"
"$binary" --sandbox "$work/a" >"$work/d.log" 2>&1 &
d=$!; pids+=("$d")
wait_windows 1 200 || fail "the next copy didn't start as the first"
kill -TERM "$d"; wait "$d"
echo "ok"
