#!/usr/bin/python3
# The desktop's half of the session bus for the end-to-end suite: a notification server,
# so that notifications read as allowed, and a StatusNotifierWatcher with a host, so that
# the application puts its tray item on the bus. Prints "ready" once both names are owned,
# then one line per event: "item <service> <sender>" for each tray item registered and
# "notify <app name> <summary>" for each notification. Ends on SIGTERM.
import signal
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""

WATCHER = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def say(line):
    print(line, flush=True)


class Peers:
    def __init__(self, bus):
        self.bus = bus
        self.items = []
        self.next_id = 0
        self.owned = set()
        for xml, path, handler in ((NOTIFICATIONS, "/org/freedesktop/Notifications", self.notifications),
                                   (WATCHER, "/StatusNotifierWatcher", self.watcher)):
            info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
            bus.register_object(path, info, handler, self.property, None)
        for name in ("org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"):
            Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                           self.acquired, self.lost)

    def acquired(self, _bus, name):
        self.owned.add(name)
        if len(self.owned) == 2:
            say("ready")

    def lost(self, _bus, name):
        say(f"lost {name}")
        sys.exit(1)

    def notifications(self, _bus, _sender, _path, _interface, method, args, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "Notify":
            self.next_id += 1
            say(f"notify {args[0]} {args[3]}")
            invocation.return_value(GLib.Variant("(u)", (self.next_id,)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("e2e", "zembrot", "1", "1.2")))

    def watcher(self, _bus, sender, _path, _interface, method, args, invocation):
        if method == "RegisterStatusNotifierItem":
            service = args[0]
            self.items.append(service)
            say(f"item {service} {sender}")
            self.bus.emit_signal(None, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                 "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def property(self, _bus, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)


def main():
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    peers = Peers(bus)  # noqa: F841 (kept alive by the loop)
    loop.run()


if __name__ == "__main__":
    main()
