#!/usr/bin/env python3
"""Counts the files of a fixture manifest that a recovery wrote byte for byte below DEST.

usage: count_exact.py MANIFEST DEST [--by-content] [-v]
The manifest rows are: recovered-path, size, sha256, live|deleted ("*" matches one folder name).
By path (default): the file at the recovered path must have the sha256. --by-content: any file
below DEST with that sha256 counts (for tools that name files differently).
"""
import fnmatch, hashlib, os, sys

def sha(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()

def main():
    args = [a for a in sys.argv[1:] if not a.startswith('-')]
    by_content = '--by-content' in sys.argv
    verbose = '-v' in sys.argv
    manifest, dest = args
    rows = [l.rstrip('\n').split('\t') for l in open(manifest, encoding='utf-8') if l.strip()]
    found = {}
    for root, _, files in os.walk(dest):
        for n in files:
            p = os.path.join(root, n)
            found[os.path.relpath(p, dest)] = p
    hashes = None
    exact = 0
    for path, size, digest, state in rows:
        ok = False
        if by_content:
            if hashes is None:
                hashes = {sha(p) for p in found.values()}
            ok = digest in hashes
        else:
            for rel, p in found.items():
                if fnmatch.fnmatchcase(rel, path) and sha(p) == digest:
                    ok = True
                    break
        exact += ok
        if verbose:
            print(('OK   ' if ok else 'MISS ') + state + '\t' + path)
    print(f'{exact}/{len(rows)}')

main()
