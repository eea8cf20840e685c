# Drives the carving searches of vosterine-recovery through AT-SPI as a user would, on the carving
# fixture: Photo Search -> the image -> Next -> a destination -> Next -> the thumbnails appear,
# named GNDR00001.JPG ..., and the files are on disk below the chosen folder; then Video Search
# with only MP4 checked finds only MP4 files. Screenshots of the scan pages go to E2E_SHOTS when
# it is set.
import os
import subprocess
import sys
import time

import pyatspi

import atspi_helpers
from atspi_helpers import find_all, walk

PID = int(sys.argv[1])
WORK = os.environ["E2E_WORK"]
SHOTS = os.environ.get("E2E_SHOTS", "")
PRODUCT = "Vosterine Mobile Phone Recovery"
SCALE = float(os.environ.get("QT_SCALE_FACTOR") or 1)


def fail(text):
    print("FAIL: " + text)
    shoot("failure.png")
    sys.exit(1)


def wait_for(what, fn, timeout=40):
    return atspi_helpers.wait_for(what, fn, fail, timeout)


def app():
    return atspi_helpers.app_of(PID)


def first(root, role=None, name=None):
    found = find_all(root, role, name)
    return found[0] if found else None


def window(a, title):
    return next(iter([w for w in find_all(a, name=title)
                      if w.getRoleName() in ("dialog", "frame")]), None)


def enabled(n):
    return n.getState().contains(pyatspi.STATE_ENABLED)


def showing(n):
    return n.getState().contains(pyatspi.STATE_SHOWING)


def press(button):
    button.queryAction().doAction(0)


def cells(node):
    return [c for c in walk(node) if c.getRoleName() in ("table cell", "tree item", "list item")]


def shoot(name):
    # The screen holds only the program's window on black: trimmed to the window.
    if SHOTS:
        time.sleep(0.5)
        path = os.path.join(SHOTS, name)
        subprocess.run(["import", "-window", "root", path], check=False)
        subprocess.run(["convert", path, "-trim", "+repage", path], check=False)


def open_mode(a, main, caption):
    go = [g for g in find_all(main, "push button", "Go")
          if g.description == "Start with '%s' mode" % caption]
    if not go:
        fail("no Go button for " + caption)
    press(go[0])
    dialog = wait_for("the %s window" % caption, lambda: window(a, caption))
    tree = wait_for("the drive tree", lambda: first(dialog, name="Drives"))
    disk = wait_for("the image's disk", lambda: next(
        iter([c for c in cells(tree) if "(Disk" in (c.name or "")]), None))
    disk.queryAction().doAction(0)
    wait_for("the disk's properties", lambda: "1. Model :" in [
        c.name for c in cells(first(dialog, name="Properties"))])
    press(first(dialog, "push button", "Next"))
    summary = wait_for("the options page", lambda: (lambda s: s if s and showing(s) else None)(
        first(dialog, name="Summary")))
    texts = [c.name for c in cells(summary)]
    if "1. Search Type : " not in texts or caption not in texts:
        fail("the summary lacks the search type: %r" % texts)
    return dialog


def set_destination(dialog, path):
    edit = wait_for("the destination field", lambda: first(dialog, "text", "Destination"))
    edit.queryEditableText().setTextContents(path)


def wait_scan_end(dialog):
    wait_for("the scan to end", lambda: (lambda b: b if b and showing(b) else None)(
        first(dialog, "push button", "Open Containing Folder")), timeout=60)


def back_to_main(a, dialog, main):
    for _ in range(3):
        if enabled(main):
            break
        back = first(dialog, "push button", "Back")
        wait_for("Back enabled", lambda: enabled(back))
        press(back)
        time.sleep(0.5)
    wait_for("the main window enabled again", lambda: enabled(main))


a = wait_for("the program on the accessibility bus", app)
main = wait_for("the main window", lambda: window(a, PRODUCT))

# Photo Search.
expected_photos = int(os.environ["E2E_PHOTOS"])
photo = open_mode(a, main, "Photo Search")
out = os.path.join(WORK, "photos")
set_destination(photo, out)
shoot("photo-search-options.png")
press(first(photo, "push button", "Next"))
thumbs = wait_for("the thumbnail list", lambda: first(photo, name="Thumbnails"))
wanted = ["GNDR%05d" % (i + 1) for i in range(expected_photos)]
def names():
    got = sorted(c.name for c in cells(thumbs) if (c.name or "").startswith("GNDR"))
    return got if len(got) >= expected_photos else None
wait_scan_end(photo)
got = wait_for("%d thumbnails" % expected_photos, names)
if [g.split(".")[0] for g in got] != wanted:
    fail("thumbnails are %r, expected %r" % (got, wanted))
shoot("photo-search-scan.png")
general = os.path.join(out, PRODUCT, "Photo Search", "General")
on_disk = sorted(f for _, _, files in os.walk(general) for f in files)
if on_disk != got:
    fail("files below %s are %r, thumbnails %r" % (general, on_disk, got))
print("photo search: %d thumbnails, the same files on disk: %s" % (len(got), ", ".join(got)))
back_to_main(a, photo, main)

# Video Search with only MP4 checked.
video = open_mode(a, main, "Video Search")
types = wait_for("the extension list", lambda: first(video, name="File types"))
press(first(video, "push button", "Uncheck All"))
mp4 = wait_for("the MP4 row", lambda: next(iter([c for c in cells(types) if c.name == "MP4"]), None))
def checked(cell):
    return cell.getState().contains(pyatspi.STATE_CHECKED)


def check(cell):
    # Qt's "Toggle" action of a cell toggles its selection, not its check box: click the row and
    # press the space bar, as a keyboard user does (again if the first key came too early).
    # The extents are in the program's own (unscaled) pixels; the screen's are scaled.
    box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + 10, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", str(int(x * SCALE)), str(int(y * SCALE)),
                    "click", "1"], check=True)
    for _ in range(5):
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "space"], check=True)
        end = time.time() + 2
        while time.time() < end and not checked(cell):
            time.sleep(0.2)
        if checked(cell):
            return


check(mp4)
wait_for("MP4 checked", lambda: checked(mp4))
out = os.path.join(WORK, "videos")
set_destination(video, out)
shoot("video-search-options.png")
press(first(video, "push button", "Next"))
found = wait_for("the found-files list", lambda: first(video, name="Found files"))
wait_scan_end(video)
listed = wait_for("found files", lambda: [c.name for c in cells(found)] or None)
shoot("video-search-scan.png")
if not listed or any(not n.upper().endswith(".MP4") for n in listed):
    fail("Video Search with only MP4 checked listed %r" % listed)
folder = os.path.join(out, PRODUCT, "Video Search")
on_disk = sorted(f for _, _, files in os.walk(folder) for f in files)
if any(not f.upper().endswith(".MP4") for f in on_disk) or not on_disk:
    fail("files below %s are %r" % (folder, on_disk))
table = first(video, name="File Types")
rows = [c.name for c in cells(table)]
print("video search, MP4 only: listed %r; type table %r" % (listed, rows))
back_to_main(a, video, main)
print("carving searches driven through their windows")
