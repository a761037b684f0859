# The X screen: the application's top-level windows, closing one as a window manager's
# close button does (WM_DELETE_WINDOW: the bare server has no manager), and pictures of
# the whole screen.
import subprocess

from Xlib import X, display, protocol
from Xlib.ext import xtest


class Screen:
    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.delete = self.display.intern_atom("WM_DELETE_WINDOW")

    def windows(self, title=None):
        """The application's viewable top-level windows, with their titles."""
        out = []
        for window in self.root.query_tree().children:
            try:
                klass = window.get_wm_class()
                attributes = window.get_attributes()
                name = window.get_wm_name()
            except Exception:  # a window that went away meanwhile
                continue
            if not klass or klass[0] != "zembrot-pello" or attributes.map_state != X.IsViewable:
                continue
            if isinstance(name, bytes):
                name = name.decode("utf-8", "replace")
            if title is None or name == title:
                out.append((window, name))
        return out

    def park_pointer(self):
        """The pointer in a corner, so that nothing in a picture is drawn as hovered."""
        geometry = self.root.get_geometry()
        self.root.warp_pointer(geometry.width - 1, geometry.height - 1)
        self.display.sync()

    def wheel(self, x, y, down=True):
        """One notch of the mouse wheel with the pointer at x, y, as a person scrolls a
        page; the pointer is parked again after it."""
        self.root.warp_pointer(x, y)
        self.display.sync()
        button = 5 if down else 4
        xtest.fake_input(self.display, X.ButtonPress, button)
        xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()
        self.park_pointer()

    def close(self, window):
        event = protocol.event.ClientMessage(window=window, client_type=self.protocols,
                                             data=(32, [self.delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.display.flush()

    def geometry(self, window):
        g = window.get_geometry()
        return g.width, g.height


def shoot(path):
    """The whole screen as a PNG."""
    subprocess.run(["import", "-window", "root", str(path)], check=True, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def colours(path):
    """How many distinct colours the picture has: 1 for a flat screen."""
    answer = subprocess.run(["identify", "-format", "%k", str(path)], check=True, timeout=60,
                            capture_output=True, text=True)
    return int(answer.stdout.strip() or 0)
