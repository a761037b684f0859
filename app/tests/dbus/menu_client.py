# A panel's menu client for the tray tests: Debian's reference dbusmenu client library
# (libdbusmenu-glib, through GObject introspection) reads the menu at a service and clicks
# its items as a panel built on it does. Driven line by line on standard input:
#   wait TEXT     until the menu, as printed, holds TEXT; then prints it
#   click LABEL   clicks the item with that label; prints "clicked LABEL ok" once the
#                 application has answered, or "clicked LABEL error …"
# At the start, and after each wait, it prints "menu " and the menu's items joined by
# " | " (a separator reads "—", a disabled item carries " (disabled)").
# Usage: menu_client.py SERVICE PATH
import sys

import gi

gi.require_version("Dbusmenu", "0.4")
from gi.repository import Dbusmenu, GLib  # noqa: E402

LIMIT_MS = 60_000
POLL_MS = 20


def items(client):
    root = client.get_root()
    if root is None:
        return []
    out = []
    for child in root.get_children():
        if child.property_get("type") == "separator":
            out.append("—")
            continue
        label = child.property_get("label") or ""
        out.append(label if child.property_get_bool("enabled") else f"{label} (disabled)")
    return out


def find(client, label):
    root = client.get_root()
    for child in root.get_children() if root else []:
        if child.property_get("label") == label:
            return child
    return None


def say(line):
    print(line, flush=True)


class Driver:
    def __init__(self, service, path):
        self.client = Dbusmenu.Client.new(service, path)
        self.loop = GLib.MainLoop()
        self.pending = {}  # item id -> label of a click awaiting its answer
        self.client.connect("event-result", self.on_result)
        self.waiting = None
        self.commands = []
        self.wait_for("")
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                          GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP,
                          self.on_input)

    def menu_text(self):
        return " | ".join(items(self.client))

    def wait_for(self, text):
        # The library fills the menu as its replies come in: look again until it holds
        # the text, with a safety limit.
        self.waiting = text
        state = {"left": LIMIT_MS // POLL_MS}

        def look():
            menu = self.menu_text()
            if menu and text in menu:
                self.waiting = None
                say("menu " + menu)
                self.next()
                return False
            state["left"] -= 1
            if state["left"] == 0:
                say(f"menu never held '{text}': {menu}")
                self.loop.quit()
                return False
            return True

        GLib.timeout_add(POLL_MS, look)

    def on_result(self, _client, item, _name, _data, _timestamp, error):
        label = self.pending.pop(item.get_id(), None)
        if label is None:
            return
        say(f"clicked {label} ok" if not error else f"clicked {label} error")
        self.next()

    def on_input(self, channel, condition):
        line = sys.stdin.readline()
        if not line:
            self.commands.append(None)
        else:
            self.commands.append(line.rstrip("\n"))
        self.next()
        return bool(line)

    def next(self):
        if self.waiting is not None or self.pending or not self.commands:
            return
        command = self.commands.pop(0)
        if command is None:
            self.loop.quit()
            return
        verb, _, argument = command.partition(" ")
        if verb == "wait":
            self.wait_for(argument)
        elif verb == "click":
            item = find(self.client, argument)
            if item is None:
                say(f"no item '{argument}': {self.menu_text()}")
                self.next()
                return
            self.pending[item.get_id()] = argument
            item.handle_event("clicked", GLib.Variant("i", 0), 0)
        else:
            say(f"unknown command '{command}'")
            self.next()


def main():
    driver = Driver(sys.argv[1], sys.argv[2])
    driver.loop.run()


if __name__ == "__main__":
    main()
