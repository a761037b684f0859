#!/usr/bin/python3
# The end-to-end suite's web browser, the handler of http addresses on its desktop. It
# asks the authorization page as a browser would, without following its redirect, and
# hands the redirect to the desktop with xdg-open, which starts the application's second
# copy through its desktop entry. Between the two it waits for the suite's word, so that
# the suite sees the waiting sheet first and decides what goes back:
#
#   <dir>/<n>.page       the address it was opened with (written first)
#   <dir>/<n>.location   the redirect it got
#   <dir>/<n>.go         written by the suite: the address to hand over, or nothing to stop
#   <dir>/<n>.done       JSON: xdg-open's status and the second copy's run time in seconds
#
# <dir> is E2E_BROWSER_DIR, outside the home folder; the application's program is
# E2E_APP_PROGRAM. Whatever it reads stays out of its standard streams.
import http.client
import json
import os
import subprocess
import sys
import time
import urllib.parse

DIR = os.environ["E2E_BROWSER_DIR"]
PROGRAM = os.path.realpath(os.environ["E2E_APP_PROGRAM"])
TICK = os.sysconf("SC_CLK_TCK")


def write(path, text):
    partial = path + ".partial"
    with open(partial, "w") as out:
        out.write(text)
    os.rename(partial, path)


def redirect_of(page):
    url = urllib.parse.urlsplit(page)
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    target = url.path + ("?" + url.query if url.query else "")
    connection.request("GET", target)
    answer = connection.getresponse()
    answer.read()
    return answer.getheader("Location") or ""


def copies_started():
    """Start times (seconds since boot) of the application's copies that run now."""
    started = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != PROGRAM:
                continue
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        started[int(entry)] = int(fields[19]) / TICK
    return started


def hand_over(uri):
    """Runs xdg-open on `uri`; its status, and how long the copy it started ran."""
    before = set(copies_started())
    opener = subprocess.Popen(["xdg-open", uri], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = {}
    while opener.poll() is None:
        for pid, start in copies_started().items():
            if pid not in before:
                seen[pid] = start
        time.sleep(0.02)
    ended = time.clock_gettime(time.CLOCK_BOOTTIME)
    ran = max((ended - start for start in seen.values()), default=None)
    return {"status": opener.returncode, "copies": len(seen), "seconds": ran}


def main():
    page = sys.argv[1]
    number = 1
    while os.path.exists(os.path.join(DIR, f"{number}.page")):
        number += 1
    base = os.path.join(DIR, str(number))
    write(base + ".page", page)
    write(base + ".location", redirect_of(page))
    deadline = time.monotonic() + 300
    while not os.path.exists(base + ".go"):
        if time.monotonic() > deadline:
            return 1
        time.sleep(0.05)
    with open(base + ".go") as go:
        uri = go.read().strip()
    result = hand_over(uri) if uri else {"status": None}
    write(base + ".done", json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
