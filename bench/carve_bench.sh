#!/usr/bin/env bash
# Times the general Photo Search pass and the general Signature Search pass of `vosterine` over a
# large image of real files in random filler, next to PhotoRec, foremost and scalpel carving the
# same kinds of files from the same image, and prints MB/s, peak memory and the ratios.
#
# A carved file runs from its header to the next header (or its type's maximum size), so
# vosterine writes nearly the whole image back out; the peers stop at footers or parsed lengths.
# The "-scan" runs show the sweep alone (a type the image does not hold: nothing is written).
#
# Usage: bench/carve_bench.sh [SIZE_MIB]        (default 1024)
# Environment: VOSTERINE (program, default build/default/vosterine), BENCH_DIR (image folder,
# default /tmp/vos-carve-bench), BENCH_OUT (output folder, default on /dev/shm so that writing the
# carved files costs memory bandwidth, not disk time, for every tool alike).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib="${1:-1024}"
vos="${VOSTERINE:-$PWD/build/default/vosterine}"
dir="${BENCH_DIR:-/tmp/vos-carve-bench}"
out="${BENCH_OUT:-/dev/shm/vos-carve-bench-out}"
[ -x "$vos" ] || { echo "bench: build first (cmake --preset default && cmake --build --preset default)" >&2; exit 2; }

need=()
command -v photorec >/dev/null || need+=(testdisk)
command -v foremost >/dev/null || need+=(foremost)
command -v scalpel >/dev/null || need+=(scalpel)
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
if [ ! -f "$image" ]; then
  echo "bench: making $image (${size_mib} MiB of random filler with real files at sector boundaries)" >&2
  files="$dir/files"
  rm -rf "$files" && mkdir -p "$files" && pushd "$files" >/dev/null
  IM=/usr/bin/convert
  $IM -size 1600x1200 plasma:fractal -seed 1 -quality 90 big.jpg
  $IM -size 800x600 plasma:fractal -seed 2 -quality 80 mid.jpg
  $IM -size 320x240 plasma:fractal -seed 3 small.jpg
  $IM -size 640x480 plasma:fractal -seed 4 pic.png
  $IM -size 320x240 plasma:fractal -seed 5 pic.gif
  $IM -size 320x240 plasma:fractal -seed 6 pic.bmp
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=20 -c:a libmp3lame song.mp3
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=330:duration=5 voice.wav
  ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 5 -c:v libx264 -pix_fmt yuv420p clip.mp4
  head -c 300000 /dev/urandom | base64 > text.txt && zip -q -X docs.zip text.txt mid.jpg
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
  /usr/bin/python3 - "$image" "$size_mib" "$files" <<'PY'
import os, random, sys
path, mib, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
names = sorted(os.listdir(folder))
blobs = [open(os.path.join(folder, n), 'rb').read() for n in names]
rng = random.Random(42)
size = mib << 20
with open(path, 'wb') as f:
    left = size
    while left:
        n = min(left, 64 << 20)
        f.write(rng.randbytes(n)); left -= n
    # One real file every ~2 MiB on average, at a random sector boundary.
    placed = 0
    pos = 0
    while True:
        pos += rng.randint(64, 8192) * 512
        blob = blobs[placed % len(blobs)]
        if pos + len(blob) > size: break
        f.seek(pos); f.write(blob)
        pos += (len(blob) + 511) // 512 * 512 # the next file starts on a sector boundary
        placed += 1
print('bench: %d files placed' % placed, file=sys.stderr)
PY
fi

cd "$dir" # PhotoRec writes its photorec.log into the current folder
bytes=$(stat -c %s "$image")
mb=$(/usr/bin/python3 -c "print($bytes / 1e6)")
cat "$image" > /dev/null # in the page cache for every run

scalpel_conf="$dir/scalpel.conf"
cat > "$scalpel_conf.photo" <<'EOF'
jpg	y	20000000	\xff\xd8\xff\xe0	\xff\xd9
jpg	y	20000000	\xff\xd8\xff\xe1	\xff\xd9
jpg	y	20000000	\xff\xd8\xff\xdb	\xff\xd9
png	y	20000000	\x89PNG\x0d\x0a\x1a\x0a	\x49\x45\x4e\x44\xae\x42\x60\x82
gif	y	5000000	\x47\x49\x46\x38\x39\x61	\x00\x3b
gif	y	5000000	\x47\x49\x46\x38\x37\x61	\x00\x3b
bmp	y	10000000	BM??\x00\x00\x00
tif	y	20000000	\x49\x49\x2a\x00
EOF
cat > "$scalpel_conf.signature" <<'EOF'
pdf	y	5000000	%PDF	%EOF\x0d	REVERSE
pdf	y	5000000	%PDF	%EOF\x0a	REVERSE
zip	y	10000000	PK\x03\x04	\x3c\xac
doc	y	10000000	\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1
mp3	y	20000000	ID3\x03
mp3	y	20000000	ID3\x04
wav	y	200000000	RIFF????WAVE
EOF

results=()
run() { # label, then the command; prints seconds and peak memory (MiB)
  local label="$1"; shift
  rm -rf "$out" && mkdir -p "$out"
  local t0 t1 rss
  t0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$dir/rss" "$@" > "$dir/$label.log" 2>&1 || true
  t1=$(date +%s.%N)
  rss=$(tail -1 "$dir/rss")
  local secs count
  secs=$(/usr/bin/python3 -c "print(round($t1 - $t0, 3))")
  count=$(find "$out" -type f ! -name '*.xml' ! -name 'audit.txt' ! -name 'report.xml' | wc -l)
  written=$(du -sb "$out" | cut -f1)
  results+=("$label $secs $rss $count")
  printf '%-24s %6.2f s %8.1f MB/s %6.1f MiB peak %5d files %7.1f MB written\n' "$label" "$secs" \
    "$(/usr/bin/python3 -c "print($mb / max($secs, 1e-9))")" "$(/usr/bin/python3 -c "print($rss / 1024)")" "$count" \
    "$(/usr/bin/python3 -c "print($written / 1e6)")"
}

echo "Image: $image ($(/usr/bin/python3 -c "print(round($mb))") MB), outputs in $out"
echo "-- photo kinds (JPEG, PNG, GIF, BMP, TIFF) --"
run vosterine-photo "$vos" photo "$image" --dest "$out" --no-thorough --json
# The same sweep with a type the image does not hold: reading and testing alone, nothing written.
run vosterine-photo-scan "$vos" photo "$image" --dest "$out" --no-thorough --types HEIC --json
run photorec-photo photorec /log /d "$out/recup" /cmd "$image" \
  partition_none,options,paranoid_no,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,tif,enable,search
run foremost-photo foremost -Q -t jpg,png,gif,bmp -i "$image" -o "$out/fm"
run scalpel-photo scalpel -c "$scalpel_conf.photo" -o "$out/sc" "$image"
echo "-- signature kinds (vosterine: all 28 general signature records; peers: PDF, ZIP, DOC/OLE, MP3, WAV/RIFF) --"
run vosterine-signature "$vos" signature "$image" --dest "$out" --no-thorough --json
run vosterine-signature-scan "$vos" signature "$image" --dest "$out" --no-thorough --types EPUB --json
run photorec-signature photorec /log /d "$out/recup" /cmd "$image" \
  partition_none,options,paranoid_no,fileopt,everything,disable,pdf,enable,zip,enable,doc,enable,mp3,enable,riff,enable,search
run foremost-signature foremost -Q -t pdf,zip,ole,wav -i "$image" -o "$out/fm"
run scalpel-signature scalpel -c "$scalpel_conf.signature" -o "$out/sc" "$image"
rm -rf "$out"

echo "-- ratios (peer time / vosterine time; above 1 means vosterine is faster) --"
/usr/bin/python3 - "${results[@]}" <<'PY'
import sys
r = {}
for item in sys.argv[1:]:
    label, secs, rss, count = item.split()
    r[label] = float(secs)
for kind in ('photo', 'signature'):
    ours = r['vosterine-' + kind]
    for peer in ('photorec', 'foremost', 'scalpel'):
        print('%-10s %-9s %6.2fx' % (kind, peer, r[peer + '-' + kind] / max(ours, 1e-9)))
PY
