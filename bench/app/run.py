#!/usr/bin/python3
# The application benchmark's measurements (bench/app/run starts this inside a virtual X
# server and a private session bus). Every figure is compared with a baseline from this
# same run:
#   start-up   spawn to the first frame, 20 runs after 2 warm-ups, the application against
#              an ApplicationWindow with one Text: median ratio, target at most 1.5;
#   idle       tray only, 60 s after a 10 s settle, against a tray icon with the same menu:
#              CPU difference, target at most 60 ms; the threads that woke, where only
#              "pello-events" and "zembrot-pello" may come on top of the baseline's;
#   memory     PSS once the main window was closed against the tray-only start, target at
#              most 1.15; after 50 open/close cycles, cycle 50 against cycle 10, target at
#              most 1.01. The same two ratios of the process's anonymous memory (heap, arenas,
#              stacks, what the GL driver allocated) come beside them: a shared library's
#              pages count in PSS split among every process that maps them, so other programs
#              starting and ending on a shared machine move PSS, never the anonymous figure.
#              The "idle" part runs the memory cycles after the idle period; "memory" alone
#              skips the idle period.
# The application runs in a development sandbox over the development backend, with the
# welcome behind it. Pauses here are measurement periods, not waits for a state.
import argparse
import json
import os
import re
import secrets
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "app/tests/e2e"))
from atspi import wait_for  # noqa: E402
from screen import Screen  # noqa: E402
from tray import Tray  # noqa: E402

FIRST_FRAME = "zembrot.startup: first frame"
TICK = os.sysconf("SC_CLK_TCK")
ALLOWED_WAKERS = {"pello-events", "zembrot-pello"}


class Bench:
    def __init__(self, build, root):
        self.build = build
        self.root = root
        self.logs = root / "logs"
        self.logs.mkdir()
        self.processes = []
        home = root / "home"
        runtime = root / "run"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.lower().endswith("_proxy") and k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION")}
        self.env.update({"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                         "XDG_DATA_HOME": str(home / ".local/share"), "XDG_CACHE_HOME": str(home / ".cache"),
                         "XDG_RUNTIME_DIR": str(runtime), "QT_QPA_PLATFORM": "xcb",
                         "QT_LOGGING_RULES": "zembrot.startup.debug=true"})
        self.sandbox = home / "sandbox"
        (self.sandbox / "data").mkdir(parents=True)
        (self.sandbox / "data" / "interface.json").write_text(
            json.dumps({"hasCompletedWelcome": True, "showsInMenuBar": True}))

    def start(self, name, arguments):
        log = open(self.logs / f"{name}.log", "ab")
        process = subprocess.Popen(arguments, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def log(self, name):
        path = self.logs / f"{name}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def set_up(self):
        e2e = Path(__file__).resolve().parents[2] / "app/tests/e2e"
        self.start("desktop-peers", ["/usr/bin/python3", str(e2e / "desktop_peers.py")])
        wait_for("the tray watcher", lambda: "ready" in self.log("desktop-peers"), limit=30)
        backend = self.build / "tools/dev-backend/pello-dev-backend"
        demo = self.root / "demo"
        subprocess.run([str(backend), "demo", "--out", str(demo)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        self.start("backend", [str(backend), "serve", "--root", str(demo), "--token", secrets.token_urlsafe(24),
                               "--log", str(self.logs / "requests.log")])
        origin = wait_for("the backend's address",
                          lambda: re.search(r"^(http://\S+)$", self.log("backend"), re.M), limit=30).group(1)
        self.app = [str(self.build / "app/bin/zembrot-pello"), "--sandbox", str(self.sandbox), "--api", origin,
                    "--keys", str(demo / "trusted-keys.json")]
        self.min_quick = [str(self.build / "bench/bench_min_quick")]
        self.min_tray = [str(self.build / "bench/bench_min_tray")]

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    # -- start-up -----------------------------------------------------------------------

    def first_frame(self, command):
        """Seconds from spawning `command` to its first-frame line; the program is ended."""
        started = time.monotonic()
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        seconds = None
        for line in process.stderr:
            if FIRST_FRAME in line.decode(errors="replace"):
                seconds = time.monotonic() - started
                break
        process.terminate()
        process.communicate(timeout=60)
        if seconds is None:
            raise RuntimeError(f"{command[0]} ended without a first frame")
        return seconds

    def start_up(self, runs=20, warm_ups=2):
        times = {"app": [], "baseline": []}
        for run in range(warm_ups + runs):
            # Alternated, so that both meet the same moments of a shared machine.
            for name, command in (("app", self.app), ("baseline", self.min_quick)):
                seconds = self.first_frame(command)
                if run >= warm_ups:
                    times[name].append(seconds)
        for name, values in times.items():
            print(f"start-up {name:8}: runs {len(values)}, min {min(values) * 1000:.0f} ms, "
                  f"median {statistics.median(values) * 1000:.0f} ms")
        ratio = statistics.median(times["app"]) / statistics.median(times["baseline"])
        print(f"start-up ratio (median app / median baseline): {ratio:.2f} (target <= 1.5)")
        return ratio <= 1.5

    # -- idle and memory ------------------------------------------------------------------

    @staticmethod
    def cpu_ms(pid):
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * 1000 / TICK

    @staticmethod
    def switches(pid):
        """Each thread's context switches, by thread id: (name, count)."""
        out = {}
        for tid in os.listdir(f"/proc/{pid}/task"):
            try:
                text = Path(f"/proc/{pid}/task/{tid}/status").read_text()
            except OSError:
                continue
            name = re.search(r"^Name:\s*(.*)$", text, re.M).group(1)
            count = sum(int(n) for n in re.findall(r"^(?:non)?voluntary_ctxt_switches:\s*(\d+)$", text, re.M))
            out[tid] = (name, count)
        return out

    @staticmethod
    def rollup_kib(pid, field):
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
        return int(re.search(rf"^{field}:\s*(\d+) kB$", text, re.M).group(1))

    @classmethod
    def pss_kib(cls, pid):
        return cls.rollup_kib(pid, "Pss")

    @classmethod
    def memory_kib(cls, pid):
        """PSS and anonymous memory, KiB."""
        return cls.rollup_kib(pid, "Pss"), cls.rollup_kib(pid, "Anonymous")

    def idle(self, pid, settle=10, period=60):
        time.sleep(settle)
        cpu, before = self.cpu_ms(pid), self.switches(pid)
        time.sleep(period)
        cpu, after = self.cpu_ms(pid) - cpu, self.switches(pid)
        woke = sorted({name for tid, (name, count) in after.items()
                       if tid not in before or count > before[tid][1]})
        return cpu, woke

    def tray_items(self):
        """The services of the tray items registered at the watcher so far, in order."""
        return re.findall(r"^item (\S+) ", self.log("desktop-peers"), re.M)

    def tray_service(self, seen):
        """The service of the first tray item registered after the `seen` ones (an item may
        register again when the watcher announces itself)."""
        return wait_for("the tray item", lambda: self.tray_items()[seen:], limit=60)[0]

    def idle_and_memory(self, cycles=50, idle=True):
        screen = Screen()
        ok = True
        if idle:
            baseline = self.start("min-tray", self.min_tray)
            self.tray_service(len(self.tray_items()))
            base_cpu, base_woke = self.idle(baseline.pid)
            baseline.terminate()
            baseline.wait(30)

        seen = len(self.tray_items())
        app = self.start("app-tray", self.app + ["--launched-at-login"])
        tray = Tray(self.tray_service(seen))
        if idle:
            cpu, woke = self.idle(app.pid)
            extra = sorted(set(woke) - set(base_woke) - ALLOWED_WAKERS)
            print(f"idle 60 s, tray only: app {cpu:.0f} ms CPU, baseline {base_cpu:.0f} ms; "
                  f"difference {cpu - base_cpu:.0f} ms (target <= 60)")
            print(f"  threads that woke: app {woke}; baseline {base_woke}; beyond the baseline and "
                  f"{sorted(ALLOWED_WAKERS)}: {extra or 'none'}")
            ok &= cpu - base_cpu <= 60 and not extra
        else:
            time.sleep(10)  # the start-up's own work settles, as after the idle period

        tray_only, tray_anon = self.memory_kib(app.pid)
        pss = []
        anon = []
        for cycle in range(1, cycles + 1):
            tray.click("Open Zembrot")
            window = wait_for("the main window", lambda: screen.windows("Zembrot"), limit=60)[0][0]
            time.sleep(1.5)  # its first frames
            screen.close(window)
            wait_for("the main window closed", lambda: not screen.windows("Zembrot"), limit=60)
            time.sleep(1.5)  # the release on the next turns of the event loop
            kib = self.memory_kib(app.pid)
            pss.append(kib[0])
            anon.append(kib[1])
        for name, start, values in (("PSS", tray_only, pss), ("anonymous", tray_anon, anon)):
            closed = values[0] / start
            growth = values[min(cycles, 50) - 1] / values[min(cycles, 10) - 1]
            print(f"{name}: tray only {start} KiB; after the first close {values[0]} KiB, ratio "
                  f"{closed:.3f} (target <= 1.15)")
            print(f"{name}: cycle 10 {values[9]} KiB, cycle 50 {values[-1]} KiB, ratio {growth:.4f} "
                  f"(target <= 1.01)")
            # One cycle's figure moves by a few per cent with what the allocator happened to
            # keep; a trend shows in the medians of ten cycles at either end.
            early, late = statistics.median(values[:10]), statistics.median(values[-10:])
            print(f"  medians of the first and the last ten cycles: {early:.0f} KiB, {late:.0f} KiB, "
                  f"ratio {late / early:.4f}")
            print(f"  every cycle: {values}")
            ok &= closed <= 1.15 and growth <= 1.01
        app.terminate()
        app.wait(30)
        return ok


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--part", choices=("all", "start-up", "idle", "memory"), default="all")
    arguments = parser.parse_args()
    root = Path(tempfile.mkdtemp(prefix="pello-app-bench-"))
    bench = Bench(arguments.build, root)
    ok = True
    try:
        bench.set_up()
        if arguments.part in ("all", "start-up"):
            ok &= bench.start_up()
        if arguments.part in ("all", "idle", "memory"):
            ok &= bench.idle_and_memory(idle=arguments.part != "memory")
    finally:
        bench.close()
        shutil.rmtree(root, ignore_errors=True)
    print("app bench: " + ("every target met" if ok else "a target missed"))
    return 0 if ok else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
