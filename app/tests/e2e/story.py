# The user's story, step by step: install, an update of a running app, a rollback, the
# tray, bad input, a browser sign-in and quitting. Each step acts as a person would and
# then waits for what the person would see; the files, the front's log and the processes
# are checked as well.
import filecmp
import json
import os
import re
import signal
import subprocess
import time
import urllib.parse

from atspi import Application, extents, press, selected, wait_for
from session import children_of, command_of
from tray import SEPARATOR, Tray

UP_TO_DATE_MENU = ["All apps up to date (disabled)", SEPARATOR, "Check for Updates", "Open Zembrot",
                   "Settings…", SEPARATOR, "Quit Zembrot"]
PERCENT = re.compile(r"^\d{1,3}\s?%$")


# The first run in a fresh sandbox, screen by screen: the screen's title (None where only
# its button tells it), what must be seen on it, and the button pressed to leave it. The
# sandbox's copy of the program is a development build, so there is no step that moves it.
# A seen text "X" must be shown; ("X", "selected") must be shown and SELECTED.
FIRST_RUN = [
    ("Welcome to Zembrot", [], "Get Started"),
    ("Where should Zembrot live?", [("In the menu bar", "selected")], "Continue"),
    ("Know when something's new", [("Everything", "selected"), "Notifications are on"], "Continue"),
    (None, [], "Sign In Later"),
    ("You're all set", ["In the menu bar", "Doesn't open at login", "Notifications on", "Not signed in"],
     "Start Exploring"),
]


def staged_menu(name):
    return ["1 update ready (disabled)", SEPARATOR, f"Restart {name} to Update", SEPARATOR,
            "Check for Updates", "Open Zembrot", "Settings…", SEPARATOR, "Quit Zembrot"]


class Story:
    def __init__(self, session, recorder):
        self.session = session
        self.recorder = recorder
        self.app = None
        self.tray = None
        self.catalog = None
        self.a = None  # the first demo app: {"id", "name"}
        self.sleep_pid = None
        self.decoy = None
        self.fetched_newer = None

    # -- the order of things ------------------------------------------------------------

    def steps(self):
        return [self.start, self.first_run, self.discover, self.install, self.open_app, self.update_staged,
                self.restart_to_update, self.roll_back, self.main_window_again, self.bad_input,
                self.sign_in, self.sign_out, self.quit]

    def short_steps(self):
        return [self.start, self.first_run, self.discover, self.quit]

    def shoots_after(self, step):
        # Quitting leaves nothing to show: its picture is taken just before. The first run
        # takes one of each of its screens.
        return step not in (self.quit, self.first_run)

    def set_up(self):
        s = self.session
        self.catalog = s.make_demo()
        first = self.catalog["apps"][0]
        self.a = {"id": first["id"], "name": first["name"]}
        s.start_desktop()
        s.start_backend()

    def finish(self):
        if self.decoy is not None:
            self.decoy.stop()

    # -- helpers ----------------------------------------------------------------------------

    def a_path(self):
        return self.session.sandbox / "Applications" / f"{self.a['name']}.AppImage"

    def card(self, name):
        """The app's card, scrolled wholly into the window's view as a person would: below
        the featured cards, the grid's cards may start under the window's edge."""
        frame = self.app.wait("frame")

        def wholly_shown():
            fx, fy, fw, fh = extents(frame)
            card = self.app.one("button", prefix=f"{name}, ")
            if card is not None:
                _x, y, _w, h = extents(card)
                if y >= fy and y + h <= fy + fh:
                    return card
            # Not there yet: one notch towards it (down while it is missing or below).
            down = card is None or extents(card)[1] >= fy
            self.recorder.screen.wheel(fx + fw * 3 // 5, fy + fh // 2, down)
            return None
        return wait_for(f"{name}'s card in view", wholly_shown, limit=60, every=0.2)

    def action_in(self, container, names):
        """The first shown element inside `container` whose name is one of `names`."""
        for element in self.app.find(within=container):
            if element.name in names:
                return element
        return None

    def wait_tray(self, expected, what, limit=60):
        wait_for(f"the tray menu {what}: {expected}", lambda: self.tray.texts() == expected, limit=limit)

    def open_page(self, name):
        press(self.card(name))
        return self.app.wait("heading", name=name, limit=30)

    def last_check(self):
        """When the engine last finished a check, as its library file says."""
        return json.loads((self.session.data / "library.json").read_text()).get("lastCheck")

    def wait_page_settled(self, version):
        """The page has taken the new version in: its state line says so, and the action,
        back from its finishing mark, reads Open."""
        self.app.wait("label", name=f"Up to date · version {version}", limit=60)
        self.app.wait("button", name="Open", limit=60)

    def shown_texts(self):
        """Every line of every shown element's name: a list read as one element names
        all its rows, one a line."""
        return {line for element in self.app.elements() for line in element.name.splitlines()}

    def seen(self, expected):
        if isinstance(expected, tuple):
            name, state = expected
            return any(selected(e) for e in self.app.find(name=name)) if state == "selected" else False
        return expected in self.shown_texts()

    def section(self, title):
        press(self.app.wait("list item", name=title))
        return self.app.wait("heading", name=title)

    def receipt(self, product):
        receipts = json.loads((self.session.data / "library.json").read_text())["receipts"]
        if product not in receipts:
            raise AssertionError(f"library.json has no receipt of {product}")
        return receipts[product]

    # -- the steps -----------------------------------------------------------------------------

    def start(self):
        s = self.session
        self.recorder.screen.park_pointer()
        s.start_app()
        self.app = Application(s.app.pid)
        wait_for("the application on the accessibility bus", self.app.root, limit=60)
        wait_for("the main window", lambda: self.recorder.screen.windows("Zembrot"), limit=60)

    def first_run(self):
        s = self.session
        previous = None
        for number, (title, expected, button) in enumerate(FIRST_RUN, 1):
            # A step leaving still shows for a moment, with its own buttons: each screen is
            # taken once the one before has gone.
            if previous is not None:
                self.app.wait_gone("heading", name=previous, limit=30)
            if title is not None:
                self.app.wait("heading", name=title, limit=60)
            target = self.app.wait("button", name=button, limit=60)
            for item in expected:
                wait_for(f"'{title or button}' showing {item}", lambda: self.seen(item), limit=30)
            self.recorder.shot(f"first-run-{number}")
            press(target)
            previous = title if title is not None else previous
        self.app.wait("heading", name="Discover", limit=60)
        # In the menu bar, as chosen.
        registered = wait_for("the tray item at the watcher",
                              lambda: re.search(r"^item (\S+) (\S+)$", s.read_log("desktop-peers"), re.M),
                              limit=60)
        self.tray = Tray(registered.group(1))
        self.recorder.tray = self.tray

        def settled():
            path = s.data / "interface.json"
            state = json.loads(path.read_text()) if path.exists() else {}
            return state if state.get("hasCompletedWelcome") else None
        state = wait_for("the first run's end in interface.json", settled, limit=30)
        assert state.get("showsInMenuBar") is True, f"interface.json: {state}"
        assert "onboardingStep" not in state, f"interface.json still has a step: {state}"

    def discover(self):
        self.app.wait("heading", name="Discover", limit=60)
        for app in self.catalog["apps"]:
            card = self.card(app["name"])
            wait_for(f"{app['name']}'s Get", lambda: self.action_in(card, {"Get"}), limit=60)

    def install(self):
        s, name = self.session, self.a["name"]
        card = self.card(name)
        press(self.action_in(card, {"Get"}))
        # The ring reads out how far the download is.
        wait_for(f"{name}'s progress as a percentage",
                 lambda: any(PERCENT.match(e.name) for e in self.app.find("progress bar", within=card)),
                 limit=60, every=0.05)
        artifact_path = f"/artifacts/{name}-1.0.0.AppImage"
        wait_for("the end of the download", lambda: s.requests("END", artifact_path), limit=120)
        wait_for(f"{name}'s Open", lambda: self.action_in(card, {"Open"}), limit=60)
        seen = time.time() * 1000
        ended = s.requests("END", artifact_path)[0][0]
        assert seen - ended <= 5000, f"'Open' came {(seen - ended) / 1000:.1f} s after the download's end"
        assert self.a_path().is_file(), f"{self.a_path()} wasn't installed"
        assert filecmp.cmp(self.a_path(), s.artifact(name, "1.0.0"), shallow=False), \
            "the installed file differs from the 1.0.0 artifact"
        entry = s.sandbox / "share" / "applications" / f"com.zembrot.{self.a['id']}.desktop"
        assert entry.is_file() and str(self.a_path()) in entry.read_text(), f"no desktop entry at {entry}"
        self.wait_tray(UP_TO_DATE_MENU, "after the install")

    def open_app(self):
        s, name = self.session, self.a["name"]
        press(self.action_in(self.card(name), {"Open"}))
        launch = wait_for(f"{name} launched", lambda: s.stub_launches(), limit=60)[0]
        assert launch[1] == str(self.a_path()), f"the stub ran from {launch[1]}"
        self.sleep_pid = int(launch[2])

    def update_staged(self):
        s, name = self.session, self.a["name"]
        s.publish(s.full_catalog)
        self.tray.click("Check for Updates")
        self.open_page(name)
        self.app.wait("button", name="Restart to Update", limit=120)
        self.wait_tray(staged_menu(name), "with the update staged while the app runs")

    def restart_to_update(self):
        s, name = self.session, self.a["name"]
        # Another program with the app's file open is not the app.
        self.decoy = s.start("decoy", ["tail", "-f", str(self.a_path())])
        wait_for("the decoy holding the file", lambda: self._holds(self.decoy.pid, self.a_path()), limit=30)
        pressed = time.monotonic()
        press(self.app.wait("button", name="Restart to Update"))
        ended = wait_for(f"{name}'s sleep ended", lambda: s.orphans.ended_by(self.sleep_pid) is not None,
                         limit=60)
        took = time.monotonic() - pressed
        assert ended and s.orphans.ended_by(self.sleep_pid) == signal.SIGTERM, \
            f"{name}'s sleep ended by signal {s.orphans.ended_by(self.sleep_pid)}, not SIGTERM"
        assert took <= 15, f"{name} ended {took:.1f} s after the press"
        assert self.decoy.running(), "the decoy was ended too"
        launch = wait_for(f"{name} launched again", lambda: s.stub_launches()[1:], limit=60)[0]
        assert launch[1] == str(self.a_path()), f"the stub ran from {launch[1]}"
        self.sleep_pid = int(launch[2])
        wait_for(f"{name}'s file at 2.0.0",
                 lambda: filecmp.cmp(self.a_path(), s.artifact(name, "2.0.0"), shallow=False), limit=30)
        self.wait_page_settled("2.0.0")
        self.wait_tray(UP_TO_DATE_MENU, "after the restart")

    @staticmethod
    def _holds(pid, path):
        try:
            return any(os.readlink(f"/proc/{pid}/fd/{fd}") == str(path) for fd in os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            return False

    def roll_back(self):
        s, name = self.session, self.a["name"]
        os.kill(self.sleep_pid, signal.SIGTERM)
        wait_for(f"{name}'s new sleep ended", lambda: s.orphans.ended_by(self.sleep_pid) is not None, limit=30)
        newer = len(s.requests("GET", f"/artifacts/{name}-2.0.0"))
        press(self.app.wait("button", name=f"More actions for {name}"))
        item = self.app.wait("menu item", name="Roll Back to 1.0.0", limit=60)
        press(item)
        wait_for(f"{name}'s file back at 1.0.0",
                 lambda: filecmp.cmp(self.a_path(), s.artifact(name, "1.0.0"), shallow=False), limit=60)
        wait_for("2.0.0 marked bad in library.json",
                 lambda: self.receipt(self.a["id"]).get("badVersions") == ["2.0.0"], limit=30)
        self.wait_page_settled("1.0.0")
        self.wait_tray(UP_TO_DATE_MENU, "after the rollback")
        # Another check neither offers nor fetches the version rolled back from.
        checked = self.last_check()
        self.tray.click("Check for Updates")
        wait_for("the check's end", lambda: self.last_check() != checked, limit=60)
        self.wait_tray(UP_TO_DATE_MENU, "after the check")
        self.wait_page_settled("1.0.0")
        self.fetched_newer = len(s.requests("GET", f"/artifacts/{name}-2.0.0"))
        assert self.fetched_newer == newer, "2.0.0 was fetched again"

    def main_window_again(self):
        screen = self.recorder.screen
        windows = screen.windows("Zembrot")
        assert len(windows) == 1, f"{len(windows)} main windows"
        old = windows[0][0].id
        screen.close(windows[0][0])
        wait_for("the main window closed", lambda: not screen.windows("Zembrot"), limit=30)
        self.tray.click("Open Zembrot")
        again = wait_for("a new main window", lambda: screen.windows("Zembrot"), limit=30)
        assert again[0][0].id != old, "the old window came back instead of a new one"
        # The new window opens where the user was: the app's page.
        self.app.wait("heading", name=self.a["name"], limit=60)
        self.app.wait("list item", name="Discover", limit=60)

    def bad_input(self):
        s = self.session
        for argument in ("https://evil.test/", "other:/x"):
            status = s.run_copy(argument)
            assert status == 0, f"a copy given {argument} ended with {status}"
        self.section("Account")
        press(self.app.wait("button", name="Sign In"))
        self.app.wait("heading", name="Continue in your browser")
        location = wait_for("the browser at the authorization page",
                            lambda: self._browser(1, "location"), limit=60)
        url = urllib.parse.urlsplit(location)
        query = urllib.parse.parse_qs(url.query)
        query["state"] = ["not-" + query["state"][0]]
        wrong = urllib.parse.urlunsplit(url._replace(query=urllib.parse.urlencode(query, doseq=True)))
        self._browser_go(1, wrong)
        done = json.loads(wait_for("the browser handing the callback over", lambda: self._browser(1, "done"),
                                   limit=60))
        assert done["status"] == 0, f"the copy given a callback with a wrong state gave {done}"
        self.app.wait_gone("heading", name="Continue in your browser")
        self.app.wait("label", name="Sign-in didn't finish.")
        assert not s.requests("POST", "/api/auth/oauth2/token"), "a wrong state's code was redeemed"
        assert not [r for r in s.requests("GET", "/v1/pello/library") if r[3]], "a library request was signed"
        assert self.app.find("button", name="Sign In"), "the Account screen left the signed-out state"

    def sign_in(self):
        s = self.session
        press(self.app.wait("button", name="Sign In"))
        self.app.wait("heading", name="Continue in your browser")
        location = wait_for("the browser at the authorization page",
                            lambda: self._browser(2, "location"), limit=60)
        code = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)["code"][0]
        self._browser_go(2, location)
        done = json.loads(wait_for("the browser handing the callback over", lambda: self._browser(2, "done"),
                                   limit=60))
        assert done["status"] == 0 and done["copies"] == 1, f"the second copy: {done}"
        assert done["seconds"] is not None and done["seconds"] <= 2, \
            f"the second copy ran {done['seconds']} s"
        self.app.wait_gone("heading", name="Continue in your browser")
        self.app.wait("label", name="Demo User", limit=60)
        wait_for("a signed library request", lambda: [r for r in s.requests("GET", "/v1/pello/library") if r[3]],
                 limit=60)
        for secret, what in ((s.token, "the access token"), (code, "the authorization code")):
            assert secret not in s.read_log("app"), f"{what} is in the application's output"
            found = self._files_holding(s.home, secret)
            assert not found, f"{what} is in {found}"

    def sign_out(self):
        press(self.app.wait("button", name="Sign Out…"))
        press(self.app.wait("button", name="Sign Out"))
        self.app.wait("button", name="Sign In", limit=60)
        self.app.wait_gone("label", name="Demo User")

    def quit(self):
        s, name = self.session, self.a["name"]
        if self.fetched_newer is not None:
            # Every check since the rollback (signing in and out ask for one each) kept away
            # from the version rolled back from.
            assert len(s.requests("GET", f"/artifacts/{name}-2.0.0")) == self.fetched_newer, \
                "2.0.0 was fetched after the rollback"
            assert filecmp.cmp(self.a_path(), s.artifact(name, "1.0.0"), shallow=False), \
                f"{name} isn't at 1.0.0 any more"
        zombies = [pid for pid, state in children_of(s.app.pid).items() if state == "Z"]
        assert not zombies, f"the application left children unreaped: {zombies}"
        self.recorder.shot("quit")
        pressed = time.monotonic()
        self.tray.click("Quit Zembrot")
        try:
            status = s.app.popen.wait(30)
        except subprocess.TimeoutExpired:
            raise AssertionError("the application didn't end after Quit")
        took = time.monotonic() - pressed
        assert status == 0, f"the application ended with {status}"
        assert took <= 5, f"the application took {took:.1f} s to quit"
        # A method QtDBus couldn't export is missing from the tray's menu for every panel.
        skipped = [line for line in s.read_log("app").splitlines() if "Skipped method" in line]
        assert not skipped, f"the tray's interfaces lack methods: {skipped}"
        # Whatever the application left behind now belongs to the suite, the reaper of its
        # orphans: none of it may be a child that ended and was never waited for.
        zombies = {pid: command_of(pid) for pid in s.zombies()}
        assert not zombies, f"children of the suite in state Z after quitting: {zombies}"

    # -- the browser's records -----------------------------------------------------------------

    def _browser(self, number, kind):
        path = self.session.browser / f"{number}.{kind}"
        return path.read_text() if path.exists() else None

    def _browser_go(self, number, uri):
        path = self.session.browser / f"{number}.go"
        partial = path.with_suffix(".partial")
        partial.write_text(uri)
        partial.rename(path)

    @staticmethod
    def _files_holding(root, secret):
        needle = secret.encode()
        found = []
        for folder, _dirs, files in os.walk(root):
            for name in files:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        if needle in f.read():
                            found.append(path)
                except OSError:
                    continue
        return found

