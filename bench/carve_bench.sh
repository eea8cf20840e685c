#!/usr/bin/env bash
# Measures what users run: vosterine's Photo, Video and Signature searches with their defaults
# (general and thorough pass) and with --no-thorough, next to PhotoRec on the same image, output
# on disk, several runs alternated (synced and removed between runs). For each tool it prints the
# time (min/median/max), MB/s, peak memory, files written, files that are byte-exact copies of
# files placed in the image, bytes written, and bytes written against the true size of what it
# found. A last row times the sweep alone (a type the image does not hold: nothing to write).
#
# PhotoRec runs with its defaults (paranoid: each file checked and cut at its end).
# The image holds real files (ImageMagick, ffmpeg, zip and Python) at sector boundaries in random
# filler; its manifest lists each file's start sector, size and sha256.
#
# Usage: bench/carve_bench.sh [SIZE_MIB] [RUNS]        (default 1024 MiB, 3 runs)
# Environment: VOSTERINE (program, default build/default/vosterine), BENCH_DIR (image and output
# folder, on disk; default /tmp/vos-carve-bench), BENCH_IMAGE_ONLY=1 (make the image, print its path).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib="${1:-1024}"
runs="${2:-3}"
vos="${VOSTERINE:-$PWD/build/default/vosterine}"
dir="${BENCH_DIR:-/tmp/vos-carve-bench}"
out="$dir/out"
[ -x "$vos" ] || { echo "bench: build first (cmake --preset default && cmake --build --preset default)" >&2; exit 2; }

need=()
command -v photorec >/dev/null || need+=(testdisk)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
[ -x /usr/bin/convert ] || need+=(imagemagick)
command -v zip >/dev/null || need+=(zip)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

mkdir -p "$dir"
image="$dir/carve-${size_mib}m.img"
manifest="$image.manifest"
if [ ! -f "$image" ] || [ ! -f "$manifest" ]; then
  echo "bench: making $image (${size_mib} MiB of random filler with real files at sector boundaries)" >&2
  files="$dir/files"
  rm -rf "$files" && mkdir -p "$files" && pushd "$files" >/dev/null
  IM=/usr/bin/convert
  $IM -size 1600x1200 plasma:fractal -seed 1 -quality 90 big.jpg
  $IM -size 800x600 plasma:fractal -seed 2 -quality 80 -interlace JPEG mid.jpg
  $IM -size 320x240 plasma:fractal -seed 3 small.jpg
  $IM -size 640x480 plasma:fractal -seed 4 pic.png
  $IM -size 320x240 plasma:fractal -seed 5 pic.gif
  $IM -size 320x240 plasma:fractal -seed 6 pic.bmp
  $IM -size 320x240 plasma:fractal -seed 7 -compress lzw pic.tif
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame song.mp3
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=330:duration=5 voice.wav
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p clip.mp4
  head -c 300000 /dev/urandom | base64 > text.txt && zip -q -X docs.zip text.txt mid.jpg && rm text.txt
  /usr/bin/python3 - <<'PY'
objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
        b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>']
out = bytearray(b'%PDF-1.4\n'); offs = []
for i, o in enumerate(objs, 1):
    offs.append(len(out)); out += b'%d 0 obj\n' % i + o + b'\nendobj\n'
x = len(out)
out += b'xref\n0 4\n0000000000 65535 f \n' + b''.join(b'%010d 00000 n \n' % o for o in offs)
out += b'trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % x
open('doc.pdf', 'wb').write(out)
PY
  popd >/dev/null
  /usr/bin/python3 - "$image" "$size_mib" "$files" "$manifest" <<'PY'
import hashlib, os, random, sys
path, mib, folder, manifest = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
names = sorted(os.listdir(folder))
blobs = [open(os.path.join(folder, n), 'rb').read() for n in names]
rng = random.Random(42)
size = mib << 20
rows = []
with open(path, 'wb') as f:
    left = size
    while left:
        n = min(left, 64 << 20)
        f.write(rng.randbytes(n)); left -= n
    # A real file every ~1.1 MiB on average, at a random sector boundary.
    placed = 0
    pos = 0
    while True:
        pos += rng.randint(16, 1600) * 512
        name = names[placed % len(blobs)]
        blob = blobs[placed % len(blobs)]
        if pos + len(blob) > size: break
        f.seek(pos); f.write(blob)
        rows.append('%d\t%d\t%s\t%s' % (pos // 512, len(blob), hashlib.sha256(blob).hexdigest(), name))
        pos += (len(blob) + 511) // 512 * 512 # the next file starts on a sector boundary
        placed += 1
open(manifest, 'w').write('\n'.join(rows) + '\n')
print('bench: %d files placed' % placed, file=sys.stderr)
PY
fi

# Other benches reuse the image: BENCH_IMAGE_ONLY=1 makes it (when missing), prints its path, ends.
if [ "${BENCH_IMAGE_ONLY:-0}" = 1 ]; then echo "$image"; exit 0; fi

cd "$dir" # PhotoRec writes its photorec.log into the current folder
bytes=$(stat -c %s "$image")
mb=$(/usr/bin/python3 -c "print($bytes / 1e6)")
cat "$image" > /dev/null # in the page cache for every run

# One measured run: LABEL then commands separated by ";;". Appends "label secs rss" to $dir/times
# and leaves the output in $out for scoring.
measure() {
  local label="$1"; shift
  rm -rf "$out" && mkdir -p "$out" && sync
  local t0 t1 peak=0 cpu=0 cmd=() a n=0
  rm -f "$dir/$label".*.log
  t0=$(date +%s.%N)
  for a in "$@" ";;"; do
    if [ "$a" = ";;" ]; then
      [ ${#cmd[@]} -gt 0 ] || continue
      n=$((n + 1))
      /usr/bin/time -f "%M %U %S" -o "$dir/rss" "${cmd[@]}" > "$dir/$label.$n.log" 2>"$dir/$label.$n.err" || true
      local r u s; read -r r u s < <(tail -1 "$dir/rss"); [ "$r" -gt "$peak" ] && peak=$r
      cpu=$(/usr/bin/python3 -c "print($cpu + $u + $s)")
      cmd=()
    else
      cmd+=("$a")
    fi
  done
  sync
  t1=$(date +%s.%N)
  echo "$label $(/usr/bin/python3 -c "print($t1 - $t0)") $peak $cpu" >> "$dir/times"
}

# Scores the output of the last run: files, exact copies, bytes written, true size of what was
# found (the placed files at whose sector a file starts; by content for PhotoRec).
score() {
  /usr/bin/python3 - "$1" "$manifest" "$out" >> "$dir/scores" <<'PY'
import hashlib, json, os, sys
label, manifest, out = sys.argv[1:4]
rows = [l.split('\t') for l in open(manifest).read().splitlines() if l]
want = {r[2]: int(r[1]) for r in rows}
files = written = 0
hashes = set()
for root, _, names in os.walk(out):
    for n in names:
        if n.endswith('.xml') or n == 'report.xml' or n == 'photorec.log': continue
        p = os.path.join(root, n)
        s = os.path.getsize(p)
        files += 1; written += s
        h = hashlib.sha256()
        with open(p, 'rb') as f:
            for b in iter(lambda: f.read(1 << 20), b''): h.update(b)
        hashes.add(h.hexdigest())
exact = sum(1 for r in rows if r[2] in hashes)
# True size of what was found: every placed file recovered exactly, plus, for vosterine, every
# placed file at whose start sector it reported a file.
found = {r[0] for r in rows if r[2] in hashes}
logs = [f for f in os.listdir(os.path.dirname(out)) if f.startswith(label + '.') and f.endswith('.log')]
for lg in logs:
    try:
        doc = json.load(open(os.path.join(os.path.dirname(out), lg)))
        found |= {str(f['startSector']) for f in doc.get('files', [])}
    except Exception:
        pass
true = sum(int(r[1]) for r in rows if r[0] in found)
print(label, files, exact, written, true, len(rows))
PY
}

rm -f "$dir/times" "$dir/scores"
pr_types="everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,tif,enable,mp3,enable,riff,enable,mov,enable,zip,enable,pdf,enable"
for round in $(seq 1 "$runs"); do
  echo "bench: round $round of $runs" >&2
  measure vosterine "$vos" photo "$image" --dest "$out/p" --json ";;" \
    "$vos" video "$image" --dest "$out/v" --json ";;" "$vos" signature "$image" --dest "$out/s" --json
  [ "$round" = 1 ] && score vosterine
  measure vosterine-general "$vos" photo "$image" --dest "$out/p" --no-thorough --json ";;" \
    "$vos" video "$image" --dest "$out/v" --no-thorough --json ";;" \
    "$vos" signature "$image" --dest "$out/s" --no-thorough --json
  [ "$round" = 1 ] && score vosterine-general
  measure photorec photorec /log /d "$out/recup" /cmd "$image" "partition_none,options,fileopt,$pr_types,search"
  [ "$round" = 1 ] && score photorec
  measure vosterine-sweep "$vos" photo "$image" --dest "$out/p" --no-thorough --types HEIC --json
  [ "$round" = 1 ] && score vosterine-sweep
done
rm -rf "$out"

echo "Image: $image ($(/usr/bin/python3 -c "print(round($mb))") MB, $(wc -l < "$manifest") files placed); $runs runs each, alternated; output on disk"
/usr/bin/python3 - "$dir/times" "$dir/scores" "$mb" <<'PY'
import statistics, sys
times, scores, mb = sys.argv[1], sys.argv[2], float(sys.argv[3])
t = {}
rss = {}
cpu = {}
for line in open(times):
    label, secs, peak, used = line.split()
    t.setdefault(label, []).append(float(secs))
    cpu.setdefault(label, []).append(float(used))
    rss[label] = max(rss.get(label, 0), int(peak))
s = {l.split()[0]: l.split()[1:] for l in open(scores)}
print('%-18s %22s %8s %7s %9s %7s %10s %11s %11s %7s' % ('tool', 'seconds min/med/max', 'MB/s',
      'CPU s', 'peak MiB', 'files', 'exact', 'MB written', 'MB found', 'ratio'))
for label in ('vosterine', 'vosterine-general', 'photorec', 'vosterine-sweep'):
    v = t[label]; med = statistics.median(v)
    files, exact, written, true, placed = (int(x) for x in s[label])
    ratio = '%.2f' % (written / true) if true else '-'
    print('%-18s %6.2f/%6.2f/%6.2f s %8.1f %7.2f %9.1f %7d %5d/%-4d %11.1f %11.1f %7s' % (
        label, min(v), med, max(v), mb / med, statistics.median(cpu[label]), rss[label] / 1024,
        files, exact, placed, written / 1e6, true / 1e6, ratio))
pr = statistics.median(t['photorec'])
sw = statistics.median(t['vosterine-sweep'])
print('sweep speed: vosterine %.0f MB/s, PhotoRec %.0f MB/s (%.1fx); CPU: %.2f s against %.2f s' % (
    mb / sw, mb / pr, pr / sw, statistics.median(cpu['vosterine-sweep']),
    statistics.median(cpu['photorec'])))
print('(wall times depend on the machine\'s load; CPU seconds do much less)')
PY
