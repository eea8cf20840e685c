# Driven by screenshots.sh: presses each mode's "Go" through AT-SPI, selects the sample card's
# partition on the drive page and saves the window with ImageMagick's import.
import os
import subprocess
import sys
import time

import pyatspi

PID = int(sys.argv[1])
OUT = os.environ["SHOT_OUT"]
SCALE = os.environ.get("SHOT_SCALE", "1")
SUFFIX = "" if SCALE in ("1", "") else "-%sx" % SCALE
TITLE = "Vosterine Mobile Phone Recovery"
MODES = ["Basic Search", "Deep Search", "Photo Search", "Video Search", "Signature Search"]


def wait_for(fn, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        try:
            r = fn()
            if r:
                return r
        except Exception:
            pass
        time.sleep(0.3)
    raise SystemExit("screenshots: timed out")


def walk(n, depth=0):
    if n is None or depth > 40:
        return
    yield n
    for i in range(min(n.childCount, 2000)):
        yield from walk(n.getChildAtIndex(i), depth + 1)


def app():
    desk = pyatspi.Registry.getDesktop(0)
    for i in range(desk.childCount):
        a = desk.getChildAtIndex(i)
        if a is not None and a.get_process_id() == PID:
            return a


def window(a, name):
    return next((w for w in walk(a) if w.name == name and w.getRoleName() in ("dialog", "frame")),
                None)


def shoot(name, title):
    time.sleep(0.8)
    wid = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % title],
                         capture_output=True, text=True).stdout.split()
    target = ["-window", wid[-1]] if wid else ["-window", "root"]
    path = os.path.join(OUT, name + SUFFIX + ".png")
    subprocess.run(["import"] + target + [path], check=True)


a = wait_for(app)
main = wait_for(lambda: window(a, TITLE))
shoot("main-window", TITLE)
for mode in MODES:
    gos = [g for g in walk(main) if g.getRoleName() == "push button" and g.name == "Go"]
    go = next(g for g in gos if g.description == "Start with '%s' mode" % mode)
    go.queryAction().doAction(0)
    dialog = wait_for(lambda: window(a, mode))
    tree = wait_for(lambda: next((n for n in walk(dialog) if n.name == "Drives"), None))
    cell = wait_for(lambda: next((c for c in walk(tree) if c.name == "Partition - 1 ( FAT16 )"),
                                 None))
    cell.queryAction().doAction(0)
    shoot("drive-page-" + mode.split()[0].lower(), mode)
    if mode == "Basic Search":
        push = lambda name: next(b for b in walk(dialog)
                                 if b.getRoleName() == "push button" and b.name == name)
        # The whole-disk notice (Next on a disk) and the mode choice of Search More Partitions.
        disk = next(c for c in walk(tree) if "(Disk" in (c.name or ""))
        disk.queryAction().doAction(0)
        push("Next").queryAction().doAction(0)
        notice = wait_for(lambda: next((w for w in walk(a) if w.getRoleName() == "dialog"
                                        and w.name == TITLE and w != main), None))
        shoot("notice-whole-disk", TITLE)
        next(b for b in walk(notice) if b.name == "OK, Go Back").queryAction().doAction(0)
        time.sleep(0.5)
        push("Search More Partitions").queryAction().doAction(0)
        choice = wait_for(lambda: next((w for w in walk(a) if w.getRoleName() == "dialog"
                                        and w.name == TITLE and w != main), None))
        shoot("notice-partition-mode", TITLE)
        next(b for b in walk(choice) if b.name == "Cancel").queryAction().doAction(0)
        time.sleep(0.5)
        cell.queryAction().doAction(0)
        # The results: scan the partition, then list "Root".
        push = lambda name: next(b for b in walk(dialog)
                                 if b.getRoleName() == "push button" and b.name == name)
        push("Next").queryAction().doAction(0)
        folders = wait_for(lambda: next((n for n in walk(dialog) if n.name == "Recovered folders"),
                                        None))
        root = wait_for(lambda: next((c for c in walk(folders) if c.name == "Root"), None), 60)
        root.queryAction().doAction(0)
        files = wait_for(lambda: next((n for n in walk(dialog) if n.name == "Files"), None))
        wait_for(lambda: sum(1 for c in walk(files) if c.getRoleName() == "table cell") > 5)
        shoot("results-basic", mode)
        push("Back").queryAction().doAction(0)
        wait_for(lambda: next((b for b in walk(dialog) if b.getRoleName() == "push button"
                               and b.name == "Next" and b.getState().contains(pyatspi.STATE_SHOWING)), None))
    back = next(b for b in walk(dialog) if b.getRoleName() == "push button" and b.name == "Back")
    back.queryAction().doAction(0)
    wait_for(lambda: main.getState().contains(pyatspi.STATE_ENABLED))
