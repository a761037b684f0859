#!/usr/bin/python3
# The application end to end, as a user meets it: the built program over the real engine,
# kit and development backend, driven through what a person (or a screen reader) uses:
# the window's accessible elements, the tray's menu, a browser and the desktop's URL
# handlers. After each step a picture of the screen and the tray's menu as text go to the
# shots folder; on a failure the logs join them.
#
# Runs inside a virtual X server and a private session bus:
#   xvfb.sh -s "-screen 0 1600x1000x24" dbus-run-session -- python3 e2e.py --prefix P ...
import argparse
import shutil
import signal
import sys
import tempfile
import time
import traceback
from pathlib import Path

from atspi import describe
from screen import Screen, colours, shoot
from session import Session, become_subreaper, start_accessibility
from story import Story


class Paths:
    def __init__(self, arguments):
        self.here = Path(__file__).resolve().parent
        self.source = self.here.parent.parent  # app/
        self.program = Path(arguments.prefix) / "bin" / "zembrot-pello"
        self.backend = Path(arguments.backend)
        self.peers = Path(arguments.peers)
        self.shots = Path(arguments.shots)


class Recorder:
    """Numbers the steps and keeps each one's picture and tray text."""

    def __init__(self, shots, prefix=""):
        self.shots = shots
        self.prefix = prefix
        self.number = 0
        self.screen = Screen()
        self.tray = None
        self.failures = []

    def shot(self, name):
        self.number += 1
        base = self.shots / f"{self.prefix}{self.number:02d}-{name}"
        picture = base.with_suffix(".png")
        windows = [title for _window, title in self.screen.windows()]
        # A window just mapped may not have drawn its first frame yet: the picture is taken
        # again until it shows more than one colour, for a while.
        deadline = time.monotonic() + 30
        while True:
            shoot(picture)
            if colours(picture) >= 16 or time.monotonic() >= deadline:
                break
            time.sleep(0.2)
        tray_text = "\n".join(self.tray.texts()) if self.tray else "(no tray item)"
        base.with_suffix(".tray.txt").write_text(tray_text + "\n")
        # A picture of nothing is no record of the step.
        if not windows:
            self.failures.append(f"{picture.name} shows no window of the application")
        if colours(picture) < 16:
            self.failures.append(f"{picture.name} is one flat colour")


def run(paths, root, runtime, appearance, short):
    prefix = f"{appearance}-" if appearance else ""
    session = Session(paths, root, runtime, appearance)
    recorder = Recorder(paths.shots, prefix)
    story = Story(session, recorder)
    failed = None
    try:
        story.set_up()
        for step in (story.short_steps() if short else story.steps()):
            name = step.__name__.strip("_").replace("_", "-")
            print(f"e2e: {prefix}{name}", flush=True)
            try:
                step()
            finally:
                if story.shoots_after(step):
                    recorder.shot(name)
        story.finish()
    except Exception as error:  # noqa: BLE001 (every failure is recorded the same way)
        failed = error
        traceback.print_exc()
        if story.app is not None:
            try:
                (session.logs / "accessible-tree.txt").write_text(describe(story.app))
            except Exception as dump_error:  # the record of a failure must not hide it
                print(f"e2e: no tree: {dump_error}", file=sys.stderr)
    finally:
        running = session.close()
    if failed is None and running:
        failed = AssertionError(f"processes left running: {running}")
    zombies = session.zombies()
    if failed is None and zombies:
        failed = AssertionError(f"children of the suite left in state Z: {zombies}")
    if failed is None and recorder.failures:
        failed = AssertionError("; ".join(recorder.failures))
    if failed is not None:
        session.keep_logs(paths.shots / f"{prefix}logs")
        print(f"e2e: FAILED: {failed}", file=sys.stderr, flush=True)
    session.remove()
    return failed is None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--prefix", required=True, help="the folder with bin/zembrot-pello and its Info.plist")
    parser.add_argument("--backend", required=True, help="pello-dev-backend")
    parser.add_argument("--peers", required=True, help="tests/peers with its node_modules")
    parser.add_argument("--shots", required=True, help="where the pictures go")
    arguments = parser.parse_args()
    paths = Paths(arguments)
    shutil.rmtree(paths.shots, ignore_errors=True)
    paths.shots.mkdir(parents=True)
    become_subreaper()
    started = time.monotonic()
    root = Path(tempfile.mkdtemp(prefix="pello-e2e-"))
    try:
        runtime = start_accessibility(root)
        passed = run(paths, root, runtime, None, short=False) and run(paths, root, runtime, "dark", short=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"e2e: {'passed' if passed else 'failed'} in {time.monotonic() - started:.0f} s; pictures in {paths.shots}")
    return 0 if passed else 1


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
