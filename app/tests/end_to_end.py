# Drives vosterine-recovery through AT-SPI as a user would: the main window's five "Go" buttons
# and their tooltips, Basic Search's "Go", the drive tree with the image's partition, selecting it
# and reading its properties, "Back", and "Exit" answered Yes.
import os
import sys
import time

import pyatspi

import atspi_helpers
from atspi_helpers import find_all, walk

PID = int(sys.argv[1])
TITLE = "Vosterine Mobile Phone Recovery"
TOOLTIPS = [
    "Start with 'Basic Search' mode",
    "Start with 'Deep Search' mode",
    "Start with 'Photo Search' mode",
    "Start with 'Video Search' mode",
    "Start with 'Signature Search' mode",
]


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def wait_for(what, fn, timeout=30):
    return atspi_helpers.wait_for(what, fn, fail, timeout)


def app():
    return atspi_helpers.app_of(PID)


def enabled(n):
    return n.getState().contains(pyatspi.STATE_ENABLED)


def press(button):
    button.queryAction().doAction(0)


a = wait_for("the program on the accessibility bus", app)
main = wait_for("the main window", lambda: next(iter(
    [w for w in find_all(a, name=TITLE) if w.getRoleName() in ("dialog", "frame")]), None))
gos = wait_for("five Go buttons", lambda: (lambda g: g if len(g) == 5 else None)(
    find_all(main, "push button", "Go")))
tips = sorted(g.description for g in gos)
if tips != sorted(TOOLTIPS):
    fail("Go tooltips are %r" % tips)
for caption in ("Basic Search", "Deep Search", "Photo Search", "Video Search", "Signature Search",
                "Standard Recovery Searches", "File Specific Searches"):
    if not find_all(main, name=caption):
        fail("no %r in the main window" % caption)
print("main window: five Go buttons with their tooltips")

basic_go = next(g for g in gos if g.description == TOOLTIPS[0])
press(basic_go)
dialog = wait_for("the Basic Search window", lambda: next(iter(
    [w for w in find_all(a, name="Basic Search") if w.getRoleName() in ("dialog", "frame")]),
    None))
tree = wait_for("the drive tree", lambda: next(iter(find_all(dialog, name="Drives")), None))
cells = lambda: {c.name: c for c in walk(tree) if c.getRoleName() in ("table cell", "tree item")}
wait_for("the partition of the image", lambda: "Partition - 1 ( FAT16 )" in cells())
names = cells()
for wanted in ("My Computer", "Physical Drives", "Logical Drives"):
    if wanted not in names:
        fail("no %r in the drive tree: %r" % (wanted, sorted(names)))
disks = [n for n in names if "(Disk" in n]
if not disks:
    fail("no disk item in the drive tree: %r" % sorted(names))
print("drive tree: %s" % ", ".join(sorted(names)))
if enabled(main):
    fail("the main window stays enabled behind the mode window")

names["Partition - 1 ( FAT16 )"].queryAction().doAction(0)
props = wait_for("the properties list", lambda: next(iter(find_all(dialog, name="Properties")),
                                                      None))
def rows():
    texts = [c.name for c in walk(props) if c.getRoleName() in ("table cell", "tree item")]
    return texts if "3. Partition Type : " in texts else None
texts = wait_for("the partition's properties", rows)
for wanted in ("1. Disk Number : ", "2. Partition Number : ", "3. Partition Type : ", "FAT16",
               "4. Search Mode : ", "Basic Search", "5. Start Sector : ", "7. Size : "):
    if wanted not in texts:
        fail("properties lack %r: %r" % (wanted, texts))
print("properties: %r" % texts)

press(next(iter(find_all(dialog, "push button", "Back"))))
wait_for("the main window enabled again", lambda: enabled(main))
press(next(iter(find_all(main, "push button", "Exit"))))
question = wait_for("the exit question", lambda: next(iter(
    [w for w in find_all(a, name="Message") if w.getRoleName() in ("dialog", "alert")]), None))
if not any("Do you want to exit from Vosterine Mobile Phone Recovery?" in (n.name or "")
           for n in walk(question)):
    fail("the exit question does not ask to exit")
press(next(iter(find_all(question, "push button", "&Yes") + find_all(question, "push button",
                                                                    "Yes"))))
end = time.time() + 15
while time.time() < end:
    try:
        with open("/proc/%d/stat" % PID) as stat:
            ended = stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except OSError:
        ended = True
    if ended:
        print("exit question answered Yes: the program ended")
        sys.exit(0)
    time.sleep(0.2)
fail("the program did not end after Yes")
