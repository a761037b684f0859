# Xfce's panel on the test's X display and session bus, as a user has it: one panel along
# the top of the screen holding the status tray, which hosts StatusNotifierItems. The test
# drives it line by line on standard input, and it answers on standard output:
#   (at the start)  "ready" once the panel's tray watches for items
#   item TITLE      waits until the tray shows the item titled TITLE: "item TITLE"
#   click LABEL     opens the item's menu with a right click and chooses LABEL in it:
#                   "clicked LABEL" once the menu has closed
# The panel is driven as a person drives it: a right click on the item opens its menu, the
# arrow keys move to the item and Return chooses it. The screen tells where the item is
# (the tray's window in the panel, with the item's glyph drawn in it), the bus which items
# the menu holds; a picture of the screen is taken at each step (--shots).
# At the end of the input the panel is stopped.
# Usage: xfce_panel.py --title TITLE --shots DIR
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from gi.repository import Gio, GLib
import Xlib.error
from Xlib import XK, X, display
from Xlib.ext import xtest

LIMIT = 60.0

PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


def say(line):
    print(line, flush=True)


def wait_for(what, probe, limit=LIMIT):
    """The first true answer of `probe`, asked again until `limit` seconds have gone by."""
    deadline = time.monotonic() + limit
    while True:
        try:
            answer = probe()
        except (GLib.Error, Xlib.error.XError):  # something that went away meanwhile
            answer = None
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError(f"never saw {what}")
        time.sleep(0.05)


def name_on_bus(name):
    return subprocess.run(["busctl", "--user", "status", name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class Bus:
    """What the panel itself reads over the session bus: the items its tray hosts and
    their menus."""

    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def _call(self, service, path, interface, method, arguments, reply):
        return self.bus.call_sync(service, path, interface, method, arguments,
                                  GLib.VariantType.new(reply), Gio.DBusCallFlags.NONE, 60000,
                                  None).unpack()

    def _property(self, service, path, interface, name):
        (value,) = self._call(service, path, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (interface, name)), "(v)")
        return value

    def item(self, title):
        """The hosted item titled `title`, as (service, menu path), or None."""
        for entry in self._property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                    "org.kde.StatusNotifierWatcher",
                                    "RegisteredStatusNotifierItems"):
            service, _, path = entry.partition("/")
            path = "/" + path if path else "/StatusNotifierItem"
            if self._property(service, path, "org.kde.StatusNotifierItem", "Title") == title:
                return service, self._property(service, path, "org.kde.StatusNotifierItem", "Menu")
        return None

    def choosable(self, service, menu):
        """The labels of the menu's items a person can choose, in order: the ones the
        keyboard moves through."""
        _revision, (_id, _properties, children) = self._call(
            service, menu, "com.canonical.dbusmenu", "GetLayout",
            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [properties.get("label", "") for _child, properties, _grandchildren in children
                if properties.get("type") != "separator" and properties.get("enabled", True)
                and properties.get("visible", True)]


class Panel:
    def __init__(self, shots):
        self.shots = Path(shots)
        self.shots.mkdir(parents=True, exist_ok=True)
        for old in self.shots.glob("*.png"):
            old.unlink()
        self.shot_number = 0
        self.home = Path(tempfile.mkdtemp(prefix="xfce-panel-"))
        channel = self.home / "config/xfce4/xfconf/xfce-perchannel-xml"
        channel.mkdir(parents=True)
        (channel / "xfce4-panel.xml").write_text(PANEL_CONFIG)
        environment = dict(os.environ, XDG_CONFIG_HOME=str(self.home / "config"),
                           XDG_CACHE_HOME=str(self.home / "cache"))
        # The panel's settings daemon is started by the bus, with the bus's environment:
        # it must read the same folder.
        subprocess.run(["dbus-update-activation-environment",
                        f"XDG_CONFIG_HOME={environment['XDG_CONFIG_HOME']}"], check=True)
        self.log = open(self.shots / "xfce4-panel.log", "ab")
        self.process = subprocess.Popen(["xfce4-panel", "--disable-wm-check"], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.display = display.Display()
        self.root = self.display.screen().root
        self.bus = Bus()
        wait_for("the panel's tray watching for items",
                 lambda: name_on_bus("org.kde.StatusNotifierWatcher"))

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def shot(self, name):
        self.shot_number += 1
        subprocess.run(["import", "-window", "root",
                        str(self.shots / f"{self.shot_number:02d}-{name}.png")], check=True)

    def windows(self, parent=None):
        """Every viewable window under `parent` (the screen's root), with its class."""
        parent = parent or self.root
        for window in parent.query_tree().children:
            try:
                attributes = window.get_attributes()
                klass = window.get_wm_class()
            except Exception:  # a window that went away meanwhile
                continue
            if attributes.map_state != X.IsViewable:
                continue
            yield window, klass, attributes
            yield from self.windows(window)

    def tray(self):
        """Where the tray lies in the panel (x, y, width, height on the screen): the window
        its plugin's process embeds there. It holds our item alone, so the item fills it."""
        for window, klass, attributes in self.windows():
            if klass and klass[0] == "wrapper-2.0" and not attributes.override_redirect:
                origin = self.root.translate_coords(window, 0, 0)
                geometry = window.get_geometry()
                return origin.x, origin.y, geometry.width, geometry.height
        return None

    def drawn(self):
        """The tray, once something is drawn in it: pixels that stand out from the panel's
        background, as the item's glyph does."""
        area = self.tray()
        if area is None:
            return None
        x, y, width, height = area
        pixels = self.root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        background = pixels[0:3]
        ink = sum(1 for i in range(0, len(pixels) - 3, 4)
                  if max(abs(pixels[i + c] - background[c]) for c in range(3)) > 64)
        return area if ink >= 20 else None

    def popups(self, program):
        """The menus on screen that `program` opened: its viewable override-redirect windows."""
        found = []
        for window in self.root.query_tree().children:
            try:
                attributes = window.get_attributes()
                klass = window.get_wm_class()
            except Exception:  # a window that went away meanwhile
                continue
            if attributes.map_state == X.IsViewable and attributes.override_redirect and \
                    klass and klass[0] == program:
                found.append(window)
        return found

    def press(self, x, y, button):
        self.root.warp_pointer(x, y)
        self.display.sync()
        xtest.fake_input(self.display, X.ButtonPress, button)
        self.display.sync()
        xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()

    def key(self, name):
        code = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        xtest.fake_input(self.display, X.KeyPress, code)
        self.display.sync()
        xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def item(self, title):
        wait_for(f"the item '{title}' hosted by the panel", lambda: self.bus.item(title))
        wait_for(f"the item '{title}' drawn in the panel", self.drawn)
        self.shot("item")
        say(f"item {title}")

    def open_menu(self):
        """Right-clicks the item until its own menu opens: until the panel has read the
        menu, a right click opens the panel's menu instead, which is closed again."""
        def opened():
            x, y, width, height = wait_for("the tray in the panel", self.tray)
            self.press(x + width // 2, y + height // 2, 3)
            wait_for("a menu", lambda: self.popups("wrapper-2.0") or self.popups("xfce4-panel"))
            if self.popups("wrapper-2.0"):
                return True
            self.key("Escape")
            wait_for("the panel's menu closed", lambda: not self.popups("xfce4-panel"))
            return False
        wait_for("the item's menu", opened)

    def click(self, title, label):
        service, menu = wait_for(f"the item '{title}' hosted by the panel", lambda: self.bus.item(title))
        self.open_menu()
        # The keyboard moves through the items a person can choose, from the first.
        choosable = self.bus.choosable(service, menu)
        if label not in choosable:
            raise AssertionError(f"'{label}' isn't in the item's menu: {choosable}")
        for _ in range(choosable.index(label) + 1):
            self.key("Down")
        self.shot(f"menu-at-{label}")
        self.key("Return")
        wait_for("the menu closed", lambda: not self.popups("wrapper-2.0"))
        self.shot(f"after-{label}")
        say(f"clicked {label}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shots", required=True)
    parser.add_argument("--title", required=True)
    arguments = parser.parse_args()
    panel = Panel(arguments.shots)
    try:
        say("ready")
        for line in sys.stdin:
            verb, _, argument = line.rstrip("\n").partition(" ")
            if verb == "item":
                panel.item(argument)
            elif verb == "click":
                panel.click(arguments.title, argument)
            else:
                say(f"unknown command '{line.strip()}'")
    except AssertionError:
        panel.shot("failed")
        raise
    finally:
        panel.stop()


if __name__ == "__main__":
    main()
