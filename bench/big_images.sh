# The 1 GiB benchmark images shared by the bench scripts: a FAT32 and an NTFS image made with
# mkfs.vfat/mtools and mkntfs/ntfs-3g, each with 700 live files and 150 deleted ones, and their
# manifests (path, size, sha256, live|deleted). Kept in $bench and reused on the next run.
# Sourced by the scripts; needs $bench set, and root for the NTFS mount (FUSE).

# make_content DIR SEED COUNT: COUNT files of 4 KiB .. 4 MiB of pseudo-random bytes in DIR.
make_content() {
    python3 - "$1" "$2" "$3" <<'EOF'
import os, random, sys
d, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(seed)
os.makedirs(d, exist_ok=True)
for i in range(count):
    sub = os.path.join(d, 'folder%02d' % (i % 20))
    os.makedirs(sub, exist_ok=True)
    size = int(4096 * (2 ** r.uniform(0, 10)))
    with open(os.path.join(sub, 'file%04d.bin' % i), 'wb') as f:
        f.write(r.randbytes(size))
EOF
}

# manifest_of DIR STATE: manifest rows of every file below DIR.
manifest_of() {
    (cd "$1" && find . -type f -printf '%P\n' | sort | while read -r f; do
        printf '%s\t%s\t%s\t%s\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)" "$2"
    done)
}

make_big_fat32() {
    local img=$bench/big-fat32.img
    [ -f "$img" ] && [ -f "$bench/big-fat32.expected.tsv" ] && return
    local src=$bench/src-fat32
    rm -rf "$src" && make_content "$src/live" 1 700 && make_content "$src/gone" 2 150
    rm -f "$img" && mkfs.vfat -C -F 32 -n BIGFAT32 "$img" $((1024 * 1024)) >/dev/null
    mcopy -s -i "$img" "$src/live" "$src/gone" ::/
    mdeltree -i "$img" ::/gone
    { manifest_of "$src/live" live; } >"$bench/big-fat32.expected.tsv"
    # Deleted files count too, under the names a FAT undelete gives them (first letter "_").
    (cd "$src/gone" && find . -type f -printf '%P\n' | sort | while read -r f; do
        printf 'gone/%s\t%s\t%s\tdeleted\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)"
    done) >>"$bench/big-fat32.expected.tsv"
    rm -rf "$src"
}

make_big_ntfs() {
    local img=$bench/big-ntfs.img
    [ -f "$img" ] && [ -f "$bench/big-ntfs.expected.tsv" ] && return
    local src=$bench/src-ntfs mnt=$bench/mnt
    rm -rf "$src" && make_content "$src/live" 3 700 && make_content "$src/gone" 4 150
    rm -f "$img" && truncate -s 1G "$img" && mkntfs -F -q -Q "$img" 2>/dev/null
    mkdir -p "$mnt" && ntfs-3g "$img" "$mnt"
    cp -r "$src/live" "$src/gone" "$mnt/" && sync && rm -r "$mnt/gone" && umount "$mnt"
    { manifest_of "$src/live" live; } >"$bench/big-ntfs.expected.tsv"
    (cd "$src/gone" && find . -type f -printf '%P\n' | sort | while read -r f; do
        printf 'gone/%s\t%s\t%s\tdeleted\n' "$f" "$(stat -c %s "$f")" "$(sha256sum "$f" | cut -d' ' -f1)"
    done) >>"$bench/big-ntfs.expected.tsv"
    rm -rf "$src"
}

