# Everything the end-to-end suite runs the application in: a temporary home with its XDG
# folders, the desktop's peers on the private session bus (accessibility bus, notification
# server, tray watcher), the development backend behind the front, the browser and the
# callback scheme's handlers, and the application itself. Every process started here is
# ended and reaped here; the suite is the reaper of the orphans its children leave
# (an app's `sleep` once its launcher has gone), so their ends are seen too.
import ctypes
import json
import os
import secrets
import shutil
import signal
import subprocess
from pathlib import Path

from gi.repository import Gio, GLib

from atspi import wait_for

PR_SET_CHILD_SUBREAPER = 36
PROXIES = ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
           "no_proxy", "NO_PROXY")
# A desktop here would pick a desktop-specific opener; the suite's handlers are generic.
DESKTOP_HINTS = ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                 "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "MATE_DESKTOP_SESSION_ID")


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "?"


def children_of(pid):
    """Processes whose parent is `pid`, with their state letters."""
    out = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            out[int(entry)] = fields[0]
    return out


class Orphans:
    """Processes handed to the suite when their parent ended, reaped with their status."""

    def __init__(self):
        self.ended = {}  # pid -> wait status
        self.own = set()  # pids of the suite's own children, waited for by their owners

    def reap(self):
        for pid, state in children_of(os.getpid()).items():
            if pid in self.own or state != "Z":
                continue
            try:
                done, status = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                continue
            if done:
                self.ended[pid] = status

    def ended_by(self, pid):
        """The signal that ended `pid`, 0 for an exit, None while it runs."""
        self.reap()
        if pid not in self.ended:
            return None
        status = self.ended[pid]
        return os.WTERMSIG(status) if os.WIFSIGNALED(status) else 0


class Process:
    def __init__(self, name, arguments, env, log, orphans, stdin=subprocess.DEVNULL):
        self.name = name
        self.log = log
        self.output = open(log, "ab")
        self.popen = subprocess.Popen(arguments, env=env, stdin=stdin, stdout=self.output,
                                      stderr=subprocess.STDOUT)
        self.orphans = orphans
        orphans.own.add(self.popen.pid)

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def stop(self, grace=10.0):
        if self.popen.poll() is None:
            self.popen.send_signal(signal.SIGTERM)
            try:
                self.popen.wait(grace)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()
        self.output.close()
        return self.popen.returncode


def start_accessibility(root):
    """The runtime folder every run shares, and the accessibility bus in it.

    The bus is started once for the whole session bus, so its socket must outlive each
    run's own folder. Qt joins it only when it is there as the application starts."""
    runtime = root / "run"
    runtime.mkdir(mode=0o700)
    home = root / "desktop-home"
    home.mkdir()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    keep = {"HOME": str(home), "XDG_RUNTIME_DIR": str(runtime), "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"), "XDG_CACHE_HOME": str(home / ".cache"),
            "DISPLAY": os.environ.get("DISPLAY", "")}
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "UpdateActivationEnvironment", GLib.Variant("(a{ss})", (keep,)), None,
                  Gio.DBusCallFlags.NONE, 30000, None)
    bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                  GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, 30000, None)
    return runtime


class Session:
    def __init__(self, paths, root, runtime, appearance=None):
        self.paths = paths
        self.appearance = appearance
        self.work = root / (appearance or "main")
        self.home = self.work / "home"
        self.sandbox = self.home / "sandbox"
        self.data = self.sandbox / "data"
        self.demo = self.work / "demo"
        self.logs = self.work / "logs"
        self.browser = self.work / "browser"
        self.runtime = runtime
        self.stub_log = self.logs / "stub.log"
        self.token = secrets.token_urlsafe(24)
        self.orphans = Orphans()
        self.processes = []
        self.front = None
        self.app = None
        for folder in (self.home / ".config", self.home / ".local/share/applications", self.home / ".cache",
                       self.logs, self.browser):
            folder.mkdir(parents=True, exist_ok=True)
        self.env = self._environment()

    def _environment(self):
        env = dict(os.environ)
        for name in PROXIES + DESKTOP_HINTS:
            env.pop(name, None)
        env.update({
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "ZEMBROT_STUB_LOG": str(self.stub_log),
            "ZEMBROT_STUB_SLEEP": "900",
            "E2E_BROWSER_DIR": str(self.browser),
            "E2E_APP_PROGRAM": str(self.paths.program),
            "SYSTEMD_JOURNAL_STREAM": "",
        })
        if self.appearance:
            env["ZEMBROT_PELLO_APPEARANCE"] = self.appearance
        else:
            env.pop("ZEMBROT_PELLO_APPEARANCE", None)
        return env

    # -- the desktop ---------------------------------------------------------------

    def start_desktop(self):
        """The desktop's services on the session bus, before the application."""
        peers = self.start("desktop-peers", ["/usr/bin/python3", str(self.paths.here / "desktop_peers.py")])
        wait_for("the notification server and the tray watcher",
                 lambda: "ready" in self.read_log("desktop-peers"), limit=30)
        self._handlers()
        return peers

    def _handlers(self):
        """The browser for http and https, and the application for its callback scheme."""
        applications = self.home / ".local/share/applications"
        shipped = (self.paths.source / "share/com.zembrot.Pello.desktop").read_text()
        entry = "\n".join(f"Exec={self.paths.program} %u" if line.startswith("Exec=") else line
                          for line in shipped.splitlines()) + "\n"
        (applications / "com.zembrot.Pello.desktop").write_text(entry)
        (applications / "e2e-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Browser\n"
            f"Exec=/usr/bin/python3 {self.paths.here / 'browser.py'} %u\n"
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        for desktop, kind in (("com.zembrot.Pello.desktop", "x-scheme-handler/zembrot-pello"),
                              ("e2e-browser.desktop", "x-scheme-handler/http"),
                              ("e2e-browser.desktop", "x-scheme-handler/https")):
            subprocess.run(["xdg-mime", "default", desktop, kind], env=self.env, check=True, timeout=60)
            answer = subprocess.run(["xdg-mime", "query", "default", kind], env=self.env, check=True,
                                    timeout=60, capture_output=True, text=True).stdout.strip()
            if answer != desktop:
                raise AssertionError(f"xdg-mime gives '{answer}' for {kind}, not {desktop}")

    # -- the backend -----------------------------------------------------------------

    def make_demo(self):
        subprocess.run([str(self.paths.backend), "demo", "--out", str(self.demo)], env=self.env, check=True,
                       timeout=120, stdout=subprocess.DEVNULL)
        catalog = self.demo / "catalog-linux-beta.json"
        self.full_catalog = catalog.read_text()
        first = json.loads(self.full_catalog)
        for app in first["apps"]:
            app["releases"] = [r for r in app["releases"] if r["version"] == "1.0.0"]
        self.publish(json.dumps(first, indent=2))
        return json.loads(self.full_catalog)

    def publish(self, text):
        """A new catalog, put in place whole by a rename as a server's deploy would."""
        catalog = self.demo / "catalog-linux-beta.json"
        staged = self.demo / ".next-catalog-linux-beta.json"
        staged.write_text(text)
        staged.rename(catalog)

    def artifact(self, name, version):
        return self.demo / "artifacts" / f"{name}-{version}.AppImage"

    def start_backend(self):
        backend = self.start("backend", [str(self.paths.backend), "serve", "--root", str(self.demo),
                                         "--token", self.token, "--log", str(self.logs / "backend-requests.log")])
        origin = wait_for("the backend's address", lambda: self._first_line("backend", "http://"), limit=30)
        env = dict(self.env, E2E_TOKEN=self.token)
        self.front = self.start("front", ["node", str(self.paths.here / "front.mjs"), str(self.paths.peers),
                                          origin, str(self.logs / "front-requests.log")],
                                env=env, stdin=subprocess.PIPE)
        self.origin = wait_for("the front's address", lambda: self._first_line("front", "http://"), limit=60)
        return backend

    def front_log(self):
        """The front's request lines: (milliseconds, method, path, authorization)."""
        path = self.logs / "front-requests.log"
        lines = path.read_text().splitlines() if path.exists() else []
        out = []
        for line in lines:
            parts = line.split(" ")
            if len(parts) == 4:
                out.append((int(parts[0]), parts[1], parts[2], parts[3] == "authorization"))
            elif len(parts) == 3 and parts[1] == "END":
                out.append((int(parts[0]), "END", parts[2], False))
        return out

    def requests(self, method, path_prefix):
        return [entry for entry in self.front_log() if entry[1] == method and entry[2].startswith(path_prefix)]

    # -- the application -------------------------------------------------------------

    def start_app(self):
        self.app = self.start("app", [str(self.paths.program), "--sandbox", str(self.sandbox), "--api", self.origin,
                                      "--keys", str(self.demo / "trusted-keys.json")])
        return self.app

    def run_copy(self, argument, limit=60):
        """The status of a second copy given one argument, as a desktop would start it."""
        with open(self.logs / "copies.log", "ab") as output:
            return subprocess.run([str(self.paths.program), argument], env=self.env, timeout=limit,
                                  stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT).returncode

    def stub_launches(self):
        """Each launch the stub logged: (argv[0], its executable, the sleep's pid)."""
        if not self.stub_log.exists():
            return []
        lines = self.stub_log.read_text().splitlines()
        return [tuple(lines[i:i + 3]) for i in range(0, len(lines) - len(lines) % 3, 3)]

    # -- processes ---------------------------------------------------------------------

    def start(self, name, arguments, env=None, stdin=subprocess.DEVNULL):
        process = Process(name, arguments, env or self.env, self.logs / f"{name}.log", self.orphans, stdin)
        self.processes.append(process)
        return process

    def read_log(self, name):
        path = self.logs / f"{name}.log"
        return path.read_text(errors="replace") if path.exists() else ""

    def _first_line(self, name, prefix):
        for line in self.read_log(name).splitlines():
            if line.startswith(prefix):
                return line.strip()
        return None

    def close(self):
        """Ends what is still running, last started first, and reaps everything. Answers
        the orphans that were still running then, which a finished story leaves none of."""
        for process in reversed(self.processes):
            if process is self.front and process.popen.stdin:
                try:
                    process.popen.stdin.close()
                except OSError:
                    pass
            process.stop()
        running = {pid: command_of(pid) for pid in self.unreaped_orphans() if pid not in self.sleepers()}
        for pid in self.sleepers() + list(running):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_for("the orphans' ends", lambda: (self.orphans.reap(), not self.unreaped_orphans())[1], limit=60)
        return running

    def sleepers(self):
        """The apps' `sleep` processes that still run."""
        pids = [int(pid) for _argv0, _exe, pid in self.stub_launches()]
        return [pid for pid in pids if pid > 0 and self.orphans.ended_by(pid) is None
                and os.path.exists(f"/proc/{pid}")]

    def unreaped_orphans(self):
        """The suite's children it didn't start itself, running or not yet reaped."""
        return [pid for pid in children_of(os.getpid()) if pid not in self.orphans.own]

    def zombies(self):
        """Children of the suite in state Z that no one reaped."""
        return [pid for pid, state in children_of(os.getpid()).items() if state == "Z"]

    def keep_logs(self, into):
        into.mkdir(parents=True, exist_ok=True)
        for log in self.logs.iterdir():
            shutil.copy(log, into / log.name)
        for record in self.browser.iterdir():
            shutil.copy(record, into / f"browser-{record.name}")

    def remove(self):
        shutil.rmtree(self.work, ignore_errors=True)
