# The tray item's menu as a panel reads it: the dbusmenu layout at /MenuBar on the
# connection that registered the item, and clicks sent as a panel sends them.
import time

from gi.repository import Gio, GLib

MENU_PATH = "/MenuBar"
MENU_INTERFACE = "com.canonical.dbusmenu"
SEPARATOR = "—"


class Entry:
    def __init__(self, ident, label, enabled):
        self.id = ident
        self.label = label
        self.enabled = enabled

    def text(self):
        if self.label == SEPARATOR:
            return SEPARATOR
        return self.label if self.enabled else f"{self.label} (disabled)"


class Tray:
    def __init__(self, service):
        self.service = service
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def _call(self, method, arguments, reply):
        return self.bus.call_sync(self.service, MENU_PATH, MENU_INTERFACE, method, arguments,
                                  GLib.VariantType.new(reply), Gio.DBusCallFlags.NONE, 10000, None)

    def entries(self):
        """The menu's items in order; a separator reads "—"; labels up to any tab."""
        reply = self._call("GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _revision, (_root, _properties, children) = reply.unpack()
        entries = []
        for ident, properties, _grandchildren in children:
            if properties.get("visible", True) is False:
                continue
            if properties.get("type") == "separator":
                entries.append(Entry(ident, SEPARATOR, True))
                continue
            label = properties.get("label", "").split("\t", 1)[0]
            entries.append(Entry(ident, label, properties.get("enabled", True)))
        return entries

    def texts(self):
        return [entry.text() for entry in self.entries()]

    def click(self, label):
        """Clicks the enabled item whose label (up to any tab) is `label`, as panels send a
        click: in an EventGroup, whose answer lists the ids the menu didn't have."""
        for entry in self.entries():
            if entry.label == label and entry.enabled:
                event = (entry.id, "clicked", GLib.Variant("i", 0), int(time.time()) & 0xFFFFFFFF)
                (unknown,) = self._call("EventGroup", GLib.Variant("(a(isvu))", ([event],)),
                                        "(ai)").unpack()
                if unknown:
                    raise AssertionError(f"the tray's menu had no item {unknown} for '{label}'")
                return
        raise AssertionError(f"the tray has no enabled '{label}': {self.texts()}")
