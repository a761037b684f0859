# A panel gone wild, for the tray tests: floods a tray item on the session bus with opens,
# COUNT clicks on the menu's item ITEM (com.canonical.dbusmenu Event) and then COUNT
# activations of the item (org.kde.StatusNotifierItem Activate), as fast as the bus takes
# them and without waiting for answers. Then one call that waits: its answer comes once
# the application has handled every call before it, and "answered" is printed.
# Usage: tray_flood.py SERVICE ITEM COUNT
import sys

from gi.repository import Gio, GLib

service, item, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def send(path, interface, method, arguments):
    message = Gio.DBusMessage.new_method_call(service, path, interface, method)
    message.set_body(arguments)
    message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
    bus.send_message(message, Gio.DBusSendMessageFlags.NONE)


click = GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0))
activate = GLib.Variant("(ii)", (0, 0))
for _ in range(count):
    send("/MenuBar", "com.canonical.dbusmenu", "Event", click)
for _ in range(count):
    send("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", activate)
bus.call_sync(service, "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
              GLib.Variant("(i)", (0,)), GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE,
              600_000, None)
print("answered", flush=True)
