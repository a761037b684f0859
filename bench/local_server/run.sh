#!/usr/bin/env bash
# The local server against a minimal Beast server doing the same work, in one run:
# wrk -t2 -c32 -d15s on GET /v1/actions and on POST /v1/actions/echo (256 B), requests/s
# and p99 of each, and the ratio server/minimal (it should be 0.5 or more). Then 60 s of
# echo calls plus MCP tools/call in one session, with the server's VmRSS sampled every
# second: growth from second 10 to second 60 should stay under 5 %.
# Usage: bench/local_server/run.sh [build folder]   (default: build)
# Interrupted (SIGINT or SIGTERM), it ends what it started and leaves no files behind.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage="usage: bench/local_server/run.sh [BUILD]   (BUILD: the build folder, build by default)"
case "${1-}" in
  -h | --help) echo "$usage"; exit 0 ;;
  -*) echo "$usage" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
build="${1:-build}"
host_program="$build/family-core/local_server/local-server-test-host"
minimal_program="$build/bench/bench_local_server_minimal"
for program in "$host_program" "$minimal_program"; do
  [ -x "$program" ] || { echo "missing $program: build the tree first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed: run scripts/install-deps" >&2; exit 1; }

work="$(mktemp -d)"
# Whatever still runs in the background (the two servers, a load) ends with the script.
cleanup() {
  kill $(jobs -p) 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# An exit of our own, so that the cleanup runs; the waits below are in the background
# and `wait`, which a signal interrupts at once.
trap 'exit 130' INT
trap 'exit 143' TERM

mkfifo "$work/host_in"
"$host_program" --burst 4294967295 --rate 1e9 < "$work/host_in" > "$work/host_out" &
host_pid=$!
exec 3> "$work/host_in"  # keeps the host's stdin open
for _ in $(seq 50); do [ -s "$work/host_out" ] && break; sleep 0.1; done
read -r started < "$work/host_out"
field() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$started" "$1"; }
host_port="$(field port)"
export ZEMBROT_TOKEN="$(field readToken)"

curl -s -H "Authorization: Bearer $ZEMBROT_TOKEN" "http://127.0.0.1:$host_port/v1/actions" > "$work/list.json"
"$minimal_program" "$work/list.json" > "$work/minimal_out" &
for _ in $(seq 50); do [ -s "$work/minimal_out" ] && break; sleep 0.1; done
minimal_port="$(head -1 "$work/minimal_out")"

# Prints "<requests/s> <p99 in ms>".
measure() {
  local script="$1" url="$2"
  wrk -t2 -c32 -d15s --latency -s "$script" "$url" > "$work/wrk.txt" &
  wait $!
  python3 - "$work/wrk.txt" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
rps = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
value, unit = re.search(r"\s99%\s+([\d.]+)(us|ms|s)", text).groups()
p99 = float(value) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
errors = re.search(r"Socket errors: (.*)", text)
print(f"{rps:.0f} {p99:.2f}" + (f" non2xx={bad.group(1)}" if bad else "") + (f" errors=[{errors.group(1)}]" if errors else ""))
PY
}

status=0
for case in "GET /v1/actions|get.lua|/v1/actions" "POST /v1/actions/echo|echo.lua|/v1/actions/echo"; do
  IFS='|' read -r name script path <<< "$case"
  measure "$here/$script" "http://127.0.0.1:$host_port$path" > "$work/measured"
  read -r host_rps host_p99 host_rest < "$work/measured"
  measure "$here/$script" "http://127.0.0.1:$minimal_port$path" > "$work/measured"
  read -r min_rps min_p99 min_rest < "$work/measured"
  ratio="$(python3 -c "print(f'{$host_rps/$min_rps:.2f}')")"
  echo "$name: server $host_rps req/s, p99 $host_p99 ms ${host_rest:-}; minimal $min_rps req/s, p99 $min_p99 ms; ratio $ratio (target >= 0.5)"
  python3 -c "import sys; sys.exit(0 if $ratio >= 0.5 else 1)" || status=1
done

# Memory under a long mixed load: one MCP session for the tools/call half.
curl -s -D "$work/init_headers" -o /dev/null -H "Authorization: Bearer $ZEMBROT_TOKEN" \
  -H "Content-Type: application/json" -H "Accept: application/json, text/event-stream" \
  --data '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
  "http://127.0.0.1:$host_port/mcp"
export ZEMBROT_SESSION="$(grep -i '^mcp-session-id:' "$work/init_headers" | cut -d' ' -f2 | tr -d '\r')"
wrk -t1 -c16 -d60s -s "$here/echo.lua" "http://127.0.0.1:$host_port/v1/actions/echo" > "$work/echo_long.txt" &
echo_pid=$!
wrk -t1 -c16 -d60s -s "$here/mcp_call.lua" "http://127.0.0.1:$host_port/mcp" > "$work/mcp_long.txt" &
mcp_pid=$!
samples=()
for second in $(seq 1 60); do
  sleep 1
  samples+=("$(awk '/^VmRSS:/ {print $2}' "/proc/$host_pid/status")")
done
wait "$echo_pid" "$mcp_pid"
at10="${samples[9]}"; at60="${samples[59]}"
growth="$(python3 -c "print(f'{($at60-$at10)*100/$at10:.2f}')")"
echo "memory: VmRSS ${at10} kB at 10 s, ${at60} kB at 60 s: growth ${growth} % (target < 5 %)"
grep -h "Requests/sec\|Non-2xx\|Socket errors" "$work/echo_long.txt" "$work/mcp_long.txt" | sed 's/^/  /'
python3 -c "import sys; sys.exit(0 if $growth < 5 else 1)" || status=1

echo "quit" >&3
exit $status
