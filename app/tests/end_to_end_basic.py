# Gets files back from a card image through vosterine-recovery's windows, driven from outside
# through AT-SPI as a user would: Basic Search "Go", the card's FAT16 partition, "Next", the deleted
# folder "Trash" in the result tree, its listing, ticked and saved to a folder (every file compared
# with the fixture's manifest), "Save Log", "Back", "Load Log" and the same tree again; then Deep
# Search on the same card with its boot sector zeroed gives the same files, and its log saved and
# loaded back gives the same tree.
import hashlib
import os
import subprocess
import sys
import time

import pyatspi

import atspi_helpers
from atspi_helpers import find_all, walk

PID = int(sys.argv[1])
WORK = os.environ["E2E_WORK"]
MANIFEST = os.environ["E2E_MANIFEST"]
TITLE = "Vosterine Mobile Phone Recovery"
SAVED_MSG = ("The Recovery scanning Log (index of recovered files and folders) has been saved "
             "successfully.")
LOADED_MSG = ("The Recovery scanning Log (index of recovered files and folders) has been loaded "
              "successfully.")


def fail(text):
    print("FAIL: " + text)
    # What the program showed, as a screen reader sees it.
    try:
        for n in walk(app()):
            if n.getRoleName() in ("dialog", "frame", "alert", "push button", "label",
                                   "table cell", "tree item", "text") and showing(n):
                print("  %s %r" % (n.getRoleName(), (n.name or "")[:100]))
    except Exception:
        pass
    sys.exit(1)


def wait_for(what, fn, timeout=40):
    return atspi_helpers.wait_for(what, fn, fail, timeout)


def app():
    return atspi_helpers.app_of(PID)


def window(a, name):
    return next(iter([w for w in find_all(a, name=name)
                      if w.getRoleName() in ("dialog", "frame", "alert")]), None)


def showing(n):
    return n.getState().contains(pyatspi.STATE_SHOWING)


def enabled(n):
    return n.getState().contains(pyatspi.STATE_ENABLED)


def press(button):
    button.queryAction().doAction(0)


def button(root, name):
    found = [b for b in find_all(root, "push button", name) if showing(b)]
    return found[0] if found else None


def cells(root):
    return [c for c in walk(root) if c.getRoleName() in ("table cell", "tree item")]


def set_text(node, text):
    editable = node.queryEditableText()
    editable.setTextContents(text)


def answer_message(a, text, timeout=40):
    """Waits for the "Message" box that says `text` and presses its OK."""
    def box():
        for w in find_all(a, name="Message"):
            if w.getRoleName() in ("dialog", "alert") and showing(w) and any(
                    text in (n.name or "") for n in walk(w)):
                return w
        return None
    w = wait_for("the message %r" % text[:50], box, timeout)
    press(button(w, "OK") or button(w, "&OK"))


def choose_file(a, path, accept):
    """Types `path` into the open or save file dialog and presses `accept`."""
    def dialog():
        # The file dialog is the one that offers the logs' filter.
        for w in walk(a):
            if w.getRoleName() == "dialog" and showing(w) and button(w, accept) and any(
                    "VKD Files (*.VKD)" in (n.name or "") for n in walk(w)):
                return w
        return None
    d = wait_for("the file dialog offering VKD Files (*.VKD)", dialog)
    edits = [n for n in walk(d) if n.getRoleName() == "text" and showing(n) and
             "EditableText" in n.get_interfaces()]
    if not edits:
        fail("the file dialog has no file name field")
    set_text(edits[-1], path)
    press(button(d, accept))


SHOTS = os.environ.get("E2E_SHOTS", "")


def shot(node, name):
    """With E2E_SHOTS set, saves a picture of the window `node` as E2E_SHOTS/name.png."""
    if not SHOTS:
        return
    time.sleep(0.6)  # the last repaint
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                    "+repage", os.path.join(SHOTS, name + ".png")], check=True)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def manifest_under(prefix):
    rows = {}
    with open(MANIFEST, encoding="utf-8") as f:
        for line in f:
            name, size, digest, _ = line.rstrip("\n").split("\t")
            if name.startswith(prefix + "/"):
                rows[name] = (int(size), digest)
    return rows


def check_saved(dest, prefix):
    want = manifest_under(prefix)
    if not want:
        fail("the manifest has nothing under %s" % prefix)
    for name, (size, digest) in want.items():
        path = os.path.join(dest, name)
        if not os.path.isfile(path):
            fail("%s was not saved (saved: %r)" % (name, sorted(
                os.path.relpath(os.path.join(r, f), dest)
                for r, _, fs in os.walk(dest) for f in fs)))
        if os.path.getsize(path) != size or sha256(path) != digest:
            fail("%s differs from the card's file" % name)
    return len(want)


def tree_texts(tree):
    return sorted(c.name for c in cells(tree) if c.name)


def save_folder(a, dialog, tree, folder, dest):
    """Ticks `folder` in the result tree and saves it to `dest` through the save windows."""
    cell = wait_for("%r in the result tree" % folder,
                    lambda: next(iter([c for c in cells(tree) if c.name == folder]), None))
    # A click on the item's check box, at the left end of its cell, as a user ticks it.
    x, y, w, h = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + 10), str(y + h // 2), "click", "1"],
                   check=True)
    wait_for("%r ticked" % folder, lambda: cell.getState().contains(pyatspi.STATE_CHECKED), 10)
    press(button(dialog, "Save"))
    info = wait_for("the information before a save", lambda: next(iter(
        [w for w in walk(a) if w.getRoleName() == "dialog" and showing(w) and
         button(w, "Continue...")]), None))
    shot(info, "save-information")
    press(button(info, "Continue..."))
    save_as = wait_for("Save As", lambda: window(a, "Save As"))
    set_text(next(iter(find_all(save_as, "text", "Destination path"))), dest)
    shot(save_as, "save-as")
    press(button(save_as, "OK"))
    saving = wait_for("the saving window", lambda: window(a, "Saving Files..."))
    close = wait_for("the save to end", lambda: button(saving, "Close"), 60)
    if not button(saving, "Open Containing Folder"):
        fail("no Open Containing Folder after the save")
    totals = [n.name for n in walk(saving) if "( recovered saved data :" in (n.name or "")]
    if not totals:
        fail("the saving window does not show the totals")
    print("saved: %s" % totals[0].replace("\n", " "))
    shot(saving, "saving-done")
    press(close)


def save_log_and_load_back(dialog, log, scanned, what, save_log_off=False):
    """Save Log to `log`, Back, Load Log from it: the result tree must read `scanned` again.
    With save_log_off, Save Log must also be off while its file dialog is open. Returns the tree."""
    save_log = button(dialog, "Save Log")
    press(save_log)
    if save_log_off:
        wait_for("Save Log off while its file dialog is open", lambda: not enabled(save_log))
    choose_file(a, log, "Save")
    answer_message(a, SAVED_MSG)
    if save_log_off:
        wait_for("Save Log on again", lambda: enabled(save_log))
    if not os.path.isfile(log):
        fail("no %slog written at %s" % (what, log))
    press(button(dialog, "Back"))
    wait_for("the drive page again", lambda: button(dialog, "Load Log"))
    press(button(dialog, "Load Log"))
    choose_file(a, log, "Open")
    answer_message(a, LOADED_MSG)
    tree = wait_for("the result tree", lambda: next(iter(
        [t for t in find_all(dialog, name="Recovered folders") if showing(t)]), None))
    wait_for("the same %stree from the log" % what, lambda: tree_texts(tree) == scanned)
    return tree

a = wait_for("the program on the accessibility bus", app)
main = wait_for("the main window", lambda: window(a, TITLE))
gos = wait_for("five Go buttons", lambda: (lambda g: g if len(g) == 5 else None)(
    find_all(main, "push button", "Go")))
press(next(g for g in gos if g.description == "Start with 'Basic Search' mode"))
dialog = wait_for("the Basic Search window", lambda: window(a, "Basic Search"))
drives = wait_for("the drive tree", lambda: next(iter(find_all(dialog, name="Drives")), None))


def partition_or_message():
    """The card's partition once the automatic partition search has ended; the search of the
    zeroed card says that it found nothing, which is answered on the way."""
    for w in find_all(a, name="Message"):
        if w.getRoleName() in ("dialog", "alert") and showing(w) and button(w, "OK"):
            print("message: %s" % " ".join(n.name for n in walk(w) if n.getRoleName() == "label"))
            press(button(w, "OK"))
            return None
    if not enabled(drives):
        return None
    return next(iter([c for c in cells(drives) if c.name == "Partition - 1 ( FAT16 )"]), None)


part = wait_for("the card's partition", partition_or_message)
part.queryAction().doAction(0)
wait_for("the partition's properties", lambda: any(
    c.name == "FAT16" for c in cells(next(iter(find_all(dialog, name="Properties"))))))
press(button(dialog, "Next"))

tree = wait_for("the result tree", lambda: next(iter(
    [t for t in find_all(dialog, name="Recovered folders") if showing(t)]), None))
trash = wait_for("the deleted folder Trash", lambda: next(iter(
    [c for c in cells(tree) if c.name == "Trash"]), None), 60)
scanned = tree_texts(tree)
print("result tree: %s" % ", ".join(scanned))
trash.queryAction().doAction(0)
files = next(iter(find_all(dialog, name="Files")))
wait_for("the listing of Trash", lambda: any(c.name == "Old photo.jpg" for c in cells(files)))
shot(dialog, "basic-results")
print("listing of Trash: %s" % ", ".join(sorted({c.name for c in cells(files) if c.name})))

dest = os.path.join(WORK, "saved")
save_folder(a, dialog, tree, "Trash", dest)
print("Basic: %d files of Trash byte-exact" % check_saved(dest, "Trash"))

log = os.path.join(WORK, "card.VKD")
tree = save_log_and_load_back(dialog, log, scanned, "")
print("log saved and loaded back: the same tree")

press(button(dialog, "Back"))
wait_for("the drive page again", lambda: button(dialog, "Load Log"))
press(button(dialog, "Back"))
wait_for("the main window enabled again", lambda: enabled(main))

# Deep Search on the card whose boot sector is zeroed: its partition was found by the automatic
# partition search (the second card's "Partition - 1 ( FAT16 )"), which also chooses FAT16.
press(next(g for g in gos if g.description == "Start with 'Deep Search' mode"))
dialog = wait_for("the Deep Search window", lambda: window(a, "Deep Search"))
drives = wait_for("the drive tree", lambda: next(iter(
    [t for t in find_all(dialog, name="Drives") if showing(t)]), None))


def noboot_partition():
    found = partition_or_message()
    if not found:
        return None
    parts = [c for c in cells(drives) if c.name == "Partition - 1 ( FAT16 )"]
    return parts[-1] if len(parts) == 2 else None


noboot_partition_cell = wait_for("the zeroed card's partition", noboot_partition)
noboot_partition_cell.queryAction().doAction(0)
choice = wait_for("the file-system choice", lambda: next(iter(
    [c for c in find_all(dialog, "combo box") if showing(c)]), None))
wait_for("FAT16 chosen", lambda: choice.name == "FAT16" or any(
    (n.name or "") == "FAT16" and n.getState().contains(pyatspi.STATE_SELECTED)
    for n in walk(choice)))
shot(dialog, "deep-drive-page")
press(button(dialog, "Next"))
tree = wait_for("the result tree", lambda: next(iter(
    [t for t in find_all(dialog, name="Recovered folders") if showing(t)]), None))
wait_for("the deleted folder Trash", lambda: next(iter(
    [c for c in cells(tree) if c.name == "Trash"]), None), 60)
wait_for("the scan to end", lambda: button(dialog, "Save"), 60)
print("Deep result tree: %s" % ", ".join(tree_texts(tree)))
shot(dialog, "deep-results")
dest = os.path.join(WORK, "saved-deep")
save_folder(a, dialog, tree, "Trash", dest)
print("Deep: %d files of Trash byte-exact" % check_saved(dest, "Trash"))

# Deep Search's log the same way: Save Log stays off while its file dialog is open, and the log
# loaded back from the drive page gives the same tree.
deep_scanned = tree_texts(tree)
deep_log = os.path.join(WORK, "deep.VKD")
tree = save_log_and_load_back(dialog, deep_log, deep_scanned, "Deep ", save_log_off=True)
print("Deep log saved and loaded back: the same tree")
press(button(dialog, "Back"))
wait_for("the drive page again", lambda: button(dialog, "Next"))
press(button(dialog, "Back"))
wait_for("the main window enabled again", lambda: enabled(main))

press(button(main, "Exit"))
question = wait_for("the exit question", lambda: window(a, "Message"))
press(button(question, "&Yes") or button(question, "Yes"))
print("done")
sys.exit(0)
