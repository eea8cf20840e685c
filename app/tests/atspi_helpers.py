# Tree-walking helpers shared by the end-to-end drivers: they find the program's accessible objects
# the way a screen reader sees them. Each driver keeps its own `fail` (what it prints on failure).
import time

import pyatspi


def wait_for(what, fn, fail, timeout=40):
    """Polls fn until it returns something true; calls fail() naming `what` after timeout seconds."""
    end = time.time() + timeout
    while time.time() < end:
        try:
            found = fn()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.3)
    fail("timed out waiting for " + what)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(min(node.childCount, 5000)):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def find_all(root, role=None, name=None):
    return [n for n in walk(root)
            if (not role or n.getRoleName() == role) and (name is None or (n.name or "") == name)]


def app_of(pid):
    """The accessible application of process pid, or None while it is not on the bus yet."""
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        a = desk.getChildAtIndex(i)
        if a is not None and a.get_process_id() == pid:
            return a
    return None
