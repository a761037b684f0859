# The application's windows as an assistive technology sees them: elements found by role
# and name in the AT-SPI tree, their SELECTED and CHECKED states, and buttons pressed by
# their Press action. Every wait is for a state, polled, with a generous limit.
import time

import pyatspi
from gi.repository import GLib

ROLES = {
    "button": pyatspi.ROLE_PUSH_BUTTON,
    "check box": pyatspi.ROLE_CHECK_BOX,
    "frame": pyatspi.ROLE_FRAME,
    "heading": pyatspi.ROLE_HEADING,
    "label": pyatspi.ROLE_LABEL,
    "link": pyatspi.ROLE_LINK,
    "list item": pyatspi.ROLE_LIST_ITEM,
    "menu item": pyatspi.ROLE_MENU_ITEM,
    "page tab": pyatspi.ROLE_PAGE_TAB,
    "progress bar": pyatspi.ROLE_PROGRESS_BAR,
    "radio button": pyatspi.ROLE_RADIO_BUTTON,
    "dialog": pyatspi.ROLE_DIALOG,
}


# The library gives up on a reply after 0.8 s by default. A press runs its handler before
# the application answers, and on a loaded machine a press that builds a whole screen takes
# longer than that: the answer is waited for as long as any other state here.
pyatspi.setTimeout(60000, 60000)


class NotSeen(AssertionError):
    pass


def pump():
    """Lets the bus library take what came in (name and state changes for its cache)."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def wait_for(what, probe, limit=30.0, every=0.1):
    """The first true answer of `probe`, asked until `limit` seconds have gone by."""
    deadline = time.monotonic() + limit
    while True:
        pump()
        try:
            answer = probe()
        except (GLib.Error, LookupError) as error:  # an element that went away meanwhile
            answer = None
            last_error = error
        else:
            last_error = None
        if answer:
            return answer
        if time.monotonic() >= deadline:
            detail = f" ({last_error})" if last_error else ""
            raise NotSeen(f"{what}: not seen within {limit:g} s{detail}")
        time.sleep(every)


def has_state(element, state):
    return element.getState().contains(state)


def selected(element):
    return has_state(element, pyatspi.STATE_SELECTED)


def checked(element):
    return has_state(element, pyatspi.STATE_CHECKED)


def showing(element):
    return has_state(element, pyatspi.STATE_SHOWING)


class Application:
    """The running application's accessible root, found by its process."""

    def __init__(self, pid):
        self.pid = pid
        self._root = None

    def root(self):
        if self._root is not None:
            return self._root
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clear_cache()
        for index in range(desktop.childCount):
            child = desktop.getChildAtIndex(index)
            if child is not None and child.get_process_id() == self.pid:
                self._root = child
                return child
        return None

    def elements(self, shown_only=True):
        """Every element of every window, depth first; hidden ones only when asked."""
        root = self.root()
        if root is None:
            return []
        return within_elements(root, shown_only)

    def find(self, role=None, name=None, prefix=None, within=None, shown_only=True):
        """The elements of `role` whose name is `name` (or starts with `prefix`)."""
        pool = within_elements(within, shown_only) if within is not None else self.elements(shown_only)
        out = []
        for element in pool:
            if role is not None and element.getRole() != ROLES[role]:
                continue
            if name is not None and element.name != name:
                continue
            if prefix is not None and not element.name.startswith(prefix):
                continue
            out.append(element)
        return out

    def one(self, role=None, name=None, prefix=None, within=None):
        found = self.find(role, name, prefix, within)
        return found[0] if found else None

    def wait(self, role=None, name=None, prefix=None, within=None, limit=30.0):
        label = f"{role} '{name if name is not None else (prefix or '') + '…'}'"
        return wait_for(label, lambda: self.one(role, name, prefix, within), limit)

    def wait_gone(self, role=None, name=None, prefix=None, limit=30.0):
        label = f"{role} '{name if name is not None else prefix}' gone"
        return wait_for(label, lambda: not self.find(role, name, prefix), limit)

    def names(self, role):
        return [element.name for element in self.find(role)]


def within_elements(parent, shown_only=True):
    """The shown elements under `parent`, read afresh: the library's cache follows the
    application's events only while a main loop runs, which this process doesn't."""
    parent.clear_cache()
    found = []

    def walk(element):
        for index in range(element.childCount):
            child = element.getChildAtIndex(index)
            if child is None or (shown_only and not showing(child)):
                continue
            found.append(child)
            walk(child)

    walk(parent)
    return found


def actions(element):
    try:
        action = element.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(index) for index in range(action.nActions)]


def press(element):
    """The element's Press action, as a screen reader's user would press it."""
    action = element.queryAction()
    for index in range(action.nActions):
        if action.getName(index) == "Press":
            if not action.doAction(index):
                raise NotSeen(f"'{element.name}' refused its Press action")
            return
    raise NotSeen(f"'{element.name}' offers no Press action")


def extents(element):
    """The element's rectangle on the screen: x, y, width, height."""
    box = element.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def describe(application):
    """The whole tree as text, one element a line, for a failure's record."""
    root = application.root()
    if root is None:
        return "(the application isn't on the accessibility bus)\n"
    root.clear_cache()
    lines = []

    def walk(element, depth):
        for index in range(element.childCount):
            child = element.getChildAtIndex(index)
            if child is None:
                continue
            marks = [name for name, state in (("showing", pyatspi.STATE_SHOWING),
                                              ("selected", pyatspi.STATE_SELECTED),
                                              ("checked", pyatspi.STATE_CHECKED),
                                              ("enabled", pyatspi.STATE_ENABLED)) if has_state(child, state)]
            lines.append(f"{'  ' * depth}{child.getRoleName()} '{child.name}' [{','.join(marks)}] {actions(child)}")
            walk(child, depth + 1)

    walk(root, 0)
    return "\n".join(lines) + "\n"
