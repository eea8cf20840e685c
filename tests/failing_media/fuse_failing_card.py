#!/usr/bin/env python3
"""A failing card through the real kernel read path: a FUSE file system serves a fixture image as
one file, failing chosen sectors with EIO (a bad sector) or every read after the first N (a card
pulled out), and the real `vosterine basic --save` and `deep --save` run on it.

Checks, for each fixture: one bad sector inside a file costs at most that sector's page (the
kernel reads files in 4 KiB pages) of that one file, which is named as not saved whole in the
summary and in --json; every other file comes out byte-exact; a card pulled out during the scan is
reported with the media-removed message and never as "completed".

Usage: fuse_failing_card.py CLI FIXTURE_DIR      (exit 77: skipped, FUSE or fusepy missing)
       fuse_failing_card.py --serve MOUNT IMAGE [--bad S,S...] [--fail-after N] [--direct]
"""
import errno
import gzip
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

SECTOR = 512
PAGE = 4096
SKIP = 77
MEDIA_REMOVED = "The selected storage device is no longer available."

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    try:
        from fuse import FUSE, FuseOSError, Operations  # fusepy from PyPI
    except ImportError:
        FUSE = None
        Operations = object


class FailingCard(Operations):
    """One read-only file, /card.img, and /reads: how many reads of the card reached us."""

    def __init__(self, image, bad, fail_after):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.bad = set(bad)
        self.fail_after = fail_after
        self.reads = 0

    def getattr(self, path, fh=None):
        now = time.time()
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2, "st_size": 0,
                    "st_atime": now, "st_mtime": now, "st_ctime": now}
        if path in ("/card.img", "/reads"):
            size = self.size if path == "/card.img" else 32
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": size,
                    "st_atime": now, "st_mtime": now, "st_ctime": now}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "card.img", "reads"]

    def open(self, path, flags):
        if path not in ("/card.img", "/reads"):
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        if path == "/reads":
            return str(self.reads).encode().ljust(32)[offset:offset + size]
        if self.fail_after is not None and self.reads >= self.fail_after:
            raise FuseOSError(errno.EIO)  # the card is gone: nothing reads any more
        self.reads += 1
        if size > 0 and offset < self.size:
            first, last = offset // SECTOR, (min(offset + size, self.size) - 1) // SECTOR
            if any(first <= b <= last for b in self.bad):
                raise FuseOSError(errno.EIO)
        return os.pread(self.fd, size, offset)


def serve(argv):
    mount, image = argv[0], argv[1]
    bad, fail_after, options = [], None, {}
    i = 2
    while i < len(argv):
        if argv[i] == "--bad":
            bad = [int(s) for s in argv[i + 1].split(",") if s]
        elif argv[i] == "--fail-after":
            fail_after = int(argv[i + 1])
        elif argv[i] == "--direct":
            # Every read of the program reaches the card, none is served from the page cache, so
            # "after N reads" is a point in the program's own progress.
            options["direct_io"] = True
            i -= 1
        i += 2
    FUSE(FailingCard(image, bad, fail_after), mount, foreground=True, ro=True, nothreads=True,
         **options)


class Mounted:
    """The card image served under a fresh mount point for the time of a `with` block."""

    def __init__(self, work, image, bad=(), fail_after=None, direct=False):
        self.mount = tempfile.mkdtemp(dir=work, prefix="mnt-")
        args = [sys.executable, os.path.abspath(__file__), "--serve", self.mount, image]
        if bad:
            args += ["--bad", ",".join(str(b) for b in bad)]
        if fail_after is not None:
            args += ["--fail-after", str(fail_after)]
        if direct:
            args += ["--direct"]
        self.server = subprocess.Popen(args)
        self.card = os.path.join(self.mount, "card.img")

    def __enter__(self):
        for _ in range(200):
            if os.path.exists(self.card):
                return self
            if self.server.poll() is not None:
                raise RuntimeError("the FUSE server ended with %s" % self.server.returncode)
            time.sleep(0.05)
        raise RuntimeError("the FUSE mount did not appear at " + self.mount)

    def reads(self):
        with open(os.path.join(self.mount, "reads")) as f:
            return int(f.read().strip())

    def __exit__(self, *exc):
        subprocess.run(["fusermount", "-u", self.mount], check=False)
        try:
            self.server.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        os.rmdir(self.mount)


def run(cli, args):
    p = subprocess.run([cli] + args, capture_output=True, text=True, timeout=300)
    return p.returncode, p.stdout, p.stderr


def saved_files(root):
    out = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


class Failures:
    def __init__(self):
        self.count = 0

    def check(self, ok, what):
        if not ok:
            self.count += 1
            print("FAILED: " + what, file=sys.stderr)
        return ok


def pick_victim(image_bytes, files):
    """A saved file holding a whole page of the image (4 KiB aligned, found nowhere else), so the
    kernel's page-sized reads lose that page of this one file: (name, file offset, page sector)."""
    for name in sorted(files, key=lambda n: -len(files[n])):
        data = files[name]
        if "KWX_Miscellaneous" in name:
            continue
        for offset in range(SECTOR, len(data) - PAGE + 1, SECTOR):
            page = data[offset:offset + PAGE]
            if page.count(0) > PAGE // 2:
                continue
            at = image_bytes.find(page)
            while at >= 0 and at % PAGE:
                at = image_bytes.find(page, at + 1)
            if at >= 0 and image_bytes.find(page, at + 1) < 0:
                return name, offset, at // SECTOR
    return None, None, None


def check_fixture(cli, work, fixtures, name, scan, fails):
    tag = "%s %s" % (scan[0], name)
    image = os.path.join(work, name + ".img")
    with gzip.open(os.path.join(fixtures, "basic", name + ".img.gz")) as src, \
            open(image, "wb") as dst:
        shutil.copyfileobj(src, dst)
    with open(image, "rb") as f:
        image_bytes = f.read()

    # A clean run through FUSE: the reference for every file, and how many reads a scan takes.
    clean = os.path.join(work, "clean-" + tag.replace(" ", "-"))
    with Mounted(work, image) as m:
        code, out, err = run(cli, scan + [m.card, "--save", clean, "--json"])
    if not fails.check(code == 0, "%s: clean run exit %d: %s" % (tag, code, err)):
        return
    reference = saved_files(clean)
    with Mounted(work, image, direct=True) as m:
        run(cli, scan + [m.card, "--list", "--json"])
        scan_reads = m.reads()

    # One bad sector inside a file.
    victim, page_offset, page_sector = pick_victim(image_bytes, reference)
    if not fails.check(victim is not None, tag + ": no file to put a bad sector in"):
        return
    bad = page_sector + 1  # the page's second sector
    bad_offset = page_offset + SECTOR
    dest = os.path.join(work, "bad-" + tag.replace(" ", "-"))
    with Mounted(work, image, bad=[bad]) as m:
        code, out, err = run(cli, scan + [m.card, "--save", dest, "--json"])
    doc = json.loads(out)
    fails.check(doc.get("result") == "completed",
                "%s: bad sector: result %s" % (tag, doc.get("result")))
    not_whole = [item["written"] for item in doc["save"]["notSavedWhole"]]
    fails.check([os.path.relpath(w, dest) for w in not_whole] == [victim],
                "%s: not saved whole %s, expected [%s]" % (tag, not_whole, victim))
    got = saved_files(dest)
    fails.check(sorted(got) == sorted(reference), "%s: other files saved: %s" % (
        tag, sorted(set(got) ^ set(reference))))
    for path, data in reference.items():
        if path == victim or path not in got:
            continue
        fails.check(got[path] == data, "%s: %s differs from the clean run" % (tag, path))
    if victim in got:
        mine, data = got[victim], reference[victim]
        diff = [i for i in range(len(data)) if i >= len(mine) or mine[i] != data[i]]
        fails.check(len(mine) == len(data),
                    "%s: %s has %d bytes, not %d" % (tag, victim, len(mine), len(data)))
        fails.check(mine[bad_offset:bad_offset + SECTOR] == bytes(SECTOR),
                    "%s: the bad sector is not zeros" % tag)
        fails.check(all(page_offset <= i < page_offset + PAGE and mine[i] == 0 for i in diff),
                    "%s: %d bytes of %s lost: more than the bad sector's page, or not as zeros"
                    % (tag, len(diff), victim))
    # The text summary names it too.
    with Mounted(work, image, bad=[bad]) as m:
        code, out, err = run(cli, scan + [m.card, "--save", dest + "-text"])
    fails.check("Not saved whole:" in out and os.path.basename(victim) in out,
                "%s: the summary does not name %s:\n%s" % (tag, victim, out))

    # The card pulled out halfway through the scan.
    with Mounted(work, image, fail_after=max(2, scan_reads // 2), direct=True) as m:
        code, out, err = run(cli, scan + [m.card, "--save", dest + "-pulled", "--json"])
    doc = json.loads(out) if out.strip() else {}
    fails.check(code != 0, "%s: pulled card: exit 0" % tag)
    fails.check(doc.get("result") == "media removed",
                "%s: pulled card: result %s" % (tag, doc.get("result")))
    fails.check(MEDIA_REMOVED in doc.get("message", "") and MEDIA_REMOVED in err,
                "%s: pulled card: no media-removed message:\n%s\n%s" % (tag, out, err))
    print("ok: %s (bad sector %d in %s; card pulled after %d of %d reads)" % (
        tag, bad, victim, max(2, scan_reads // 2), scan_reads))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--serve":
        serve(sys.argv[2:])
        return 0
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    cli, fixtures = sys.argv[1], sys.argv[2]
    if FUSE is None:
        print("skipped: fusepy is missing (Debian: apt-get install python3-fusepy)")
        return SKIP
    if not os.path.exists("/dev/fuse") or shutil.which("fusermount") is None:
        print("skipped: FUSE is not available here (/dev/fuse or fusermount is missing)")
        return SKIP
    fails = Failures()
    with tempfile.TemporaryDirectory(prefix="vos-fuse-") as work:
        # A mount that cannot start (no permission for FUSE in a container) is a skip, not a fault.
        probe = os.path.join(work, "probe.img")
        with open(probe, "wb") as f:
            f.write(bytes(SECTOR))
        try:
            with Mounted(work, probe):
                pass
        except RuntimeError as e:
            print("skipped: FUSE cannot mount here (%s)" % e)
            return SKIP
        for name in ("fat32", "ntfs"):
            for scan in (["basic"], ["deep", "--fs", "NTFS" if name == "ntfs" else "FAT32"]):
                check_fixture(cli, work, fixtures, name, scan, fails)
    return 1 if fails.count else 0


if __name__ == "__main__":
    sys.exit(main())
