#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR] [INPUTS_DIR] — the speed table: every row's commands side by side
# in one hyperfine run (RUNS runs each, default 5; medians), on all cores and again with
# both sides on one core (`taskset -c 0`), the ratios against their targets; then the
# Google Benchmark figures of the dither mapping (ns a pixel), of LZW decoding (MB/s of
# decoded bytes), of JPEG decoding and its stages and of GIF and PCX decoding (MB/s).
#
# The inputs come from shared/bench/make-inputs.sh, made into INPUTS_DIR (default
# /dev/shm/kavbench) when missing, with the JPEG, PCX and GIF pictures made from its
# photograph by ImageMagick beside them; the scratch folders go to /dev/shm. Needs
# hyperfine, taskset, ImageMagick's convert, libtiff's tiffinfo, netpbm's pcxtoppm and
# giftopnm, and python3. Nothing is written to the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
runs=${RUNS:-5}
kav="$build/bin/kav"
for tool in hyperfine tiffinfo python3 taskset pcxtoppm giftopnm; do
  command -v "$tool" > /dev/null || { echo "$tool is missing" >&2; exit 1; }
done
for program in kav tiff_decode_bench quantize_bench lzw_bench stb_to_ppm jpeg_bench gif_pcx_bench; do
  [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build first" >&2; exit 1; }
done
# shellcheck source=bench/im_side_by_side.sh
. "$here/im_side_by_side.sh"
convert=$(find_convert)
. "$here/bench_inputs.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_lzw.tif
# The other formats' pictures, from the same photograph: a 4:2:0 baseline JPEG of quality
# 90, a progressive one of 3200x2400, a 4000x12000 one (48 MP, the photograph four times
# over), a 24-bit PCX and a 256-colour GIF of 4000x3000.
made() { [ -f "$inputs/$1" ] || "$convert" "${@:2}" "$inputs/$1"; }
made photo_420.jpg "$inputs/photo_rgb_none.tif" -quality 90 -sampling-factor 2x2
made photo_progressive.jpg "$inputs/photo_rgb_none.tif" -resize 3200x2400 -quality 90 \
  -sampling-factor 2x2 -interlace JPEG
made photo_48mp.jpg "$inputs/photo_rgb_none.tif" "$inputs/photo_rgb_none.tif" \
  "$inputs/photo_rgb_none.tif" "$inputs/photo_rgb_none.tif" -append -quality 90 \
  -sampling-factor 2x2
made photo24.pcx "$inputs/photo_rgb_none.tif"
made photo8.gif "$inputs/photo_pal8_lzw.tif"

work=$(mktemp -d /dev/shm/kav-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The decode benchmark's scratch drive goes beside the pictures, where it links them rather
# than copying them into /tmp within the timing.
export TMPDIR=$work
mkdir -p "$work/disk" "$work/many" "$work/one"
cp "$inputs/photo_rgb_lzw.tif" "$work/disk/photo.tif"
cp "$inputs/small_rgb_lzw.tif" "$work/disk/small.tif"
(cd "$work/many" && for i in $(seq -w 1 3000); do : > "p$i.tif"; done)
: > "$work/one/p1.tif"
printf 'wait 2 ticks\nkey Alt+X\nwait 5 ticks\nkey Enter\n' > "$work/quit.txt"
cd "$work"

for f in photo_420.jpg photo_progressive.jpg photo_48mp.jpg photo24.pcx photo8.gif; do
  cp "$inputs/$f" "$work/disk/"
done

view="$kav view --png $work/out.png"
magick_256="-sample 1280x1024 -dither FloydSteinberg -colors 256 -compress None $work/out.bmp"
# The rows of the table with a peer, as NAME|KAV COMMAND|PEER COMMAND; each runs on all
# cores and on one.
pairs=(
  "tiff-two-pass|$view --mode 16 --twopass --dither --aspect disk/photo.tif|$convert disk/photo.tif $magick_256"
  "tiff-decode|$build/bin/tiff_decode_bench --runs 1 disk/photo.tif|tiffinfo -D disk/photo.tif"
  "jpeg-two-pass|$view --mode 16 --twopass --dither --aspect disk/photo_420.jpg|$convert disk/photo_420.jpg $magick_256"
  "jpeg-48mp|$view --mode 16 --twopass --dither --aspect disk/photo_48mp.jpg|$convert disk/photo_48mp.jpg $magick_256"
  "jpeg-31|$view --mode 31 disk/photo_420.jpg|$build/bin/stb_to_ppm disk/photo_420.jpg $work/out.ppm"
  "progressive-31|$view --mode 31 disk/photo_progressive.jpg|$build/bin/stb_to_ppm disk/photo_progressive.jpg $work/out.ppm"
  "pcx-31|$view --mode 31 --aspect disk/photo24.pcx|sh -c 'pcxtoppm disk/photo24.pcx > $work/out.ppm'"
  "gif-31|$view --mode 31 --aspect disk/photo8.gif|sh -c 'giftopnm disk/photo8.gif > $work/out.ppm'"
)
commands=()
for pair in "${pairs[@]}"; do
  IFS='|' read -r name ours peer <<< "$pair"
  commands+=(-n "$name" "$ours" -n "$name-peer" "$peer")
  commands+=(-n "$name@1" "taskset -c 0 $ours" -n "$name-peer@1" "taskset -c 0 $peer")
done
hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" "${commands[@]}" \
  -n two-pass-nodither "$view --mode 16 --twopass --nodither --aspect disk/photo.tif" \
  -n magick-nodither "$convert -limit thread 1 disk/photo.tif -sample 1280x1024 -dither None -colors 256 -compress None $work/out.bmp" \
  -n one-pass "$view --mode 16 --onepass --dither --aspect disk/photo.tif" \
  -n folder-3000 "$kav --headless --script $work/quit.txt --out $work/shots $work/many" \
  -n folder-1 "$kav --headless --script $work/quit.txt --out $work/shots $work/one" \
  -n view-640x480 "$view --mode 31 disk/small.tif" > /dev/null

echo "Side by side, $runs runs each, medians; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/times.json" <<'EOF'
import json, sys

results = json.load(open(sys.argv[1]))["results"]
median = {r["command"]: r["median"] for r in results}
s = lambda name: "%.3f s" % median[name]

print("| Work | Peer | KAV | Peer | Ratio | Target | KAV, 1 core | Peer, 1 core | Ratio | Target | Holds |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
table = [
    ("tiff-two-pass", "TIFF 4000x3000 RGB LZW to 1280x1024, 256 colours, two-pass, Floyd-Steinberg",
     "ImageMagick, same options, BMP", 0.25, 0.5),
    ("tiff-decode", "LZW decode of that picture (tiff_decode_bench)", "tiffinfo -D", 0.3, 0.7),
    ("jpeg-two-pass", "JPEG 4000x3000 4:2:0 baseline, the same two-pass view",
     "ImageMagick, same options, BMP", 0.35, 0.7),
    ("jpeg-48mp", "JPEG 4000x12000 (48 MP), the same two-pass view",
     "ImageMagick, same options, BMP", 1.0, 1.5),
    ("jpeg-31", "JPEG 4000x3000 4:2:0 baseline, --mode 31", "stb_image to PPM", 0.6, 1.0),
    ("progressive-31", "JPEG progressive 3200x2400, --mode 31", "stb_image to PPM", 0.7, 1.0),
    ("pcx-31", "PCX 24-bit 4000x3000, --mode 31 --aspect", "pcxtoppm", 0.5, 0.8),
    ("gif-31", "GIF 4000x3000 8-bit, --mode 31 --aspect", "giftopnm", 0.5, 0.8),
]
for name, work, peer, target, target1 in table:
    r = median[name] / median[name + "-peer"]
    r1 = median[name + "@1"] / median[name + "-peer@1"]
    holds = ("yes" if r <= target else "no") + " / " + ("yes" if r1 <= target1 else "no")
    print("| %s | %s | %s | %s | %.2f | <= %s | %s | %s | %.2f | <= %s | %s |" % (
        work, peer, s(name), s(name + "-peer"), r, target, s(name + "@1"),
        s(name + "-peer@1"), r1, target1, holds))

def row(work, ours, peer, ratio, target, holds):
    print("| %s | %s | %s | %s | %s | %s |" % (work, ours, peer, ratio, target,
                                              "yes" if holds else "no"))

print()
print("| Work | KAV | Against | Ratio | Target | Holds |")
print("|---|---|---|---|---|---|")
r = median["two-pass-nodither"] / median["magick-nodither"]
row("TIFF to 1280x1024, 256 colours, without dither", s("two-pass-nodither"),
    "ImageMagick -dither None, one thread " + s("magick-nodither"), "%.2f" % r, "<= 0.3",
    r <= 0.3)
r = median["one-pass"] / median["tiff-two-pass"]
row("one-pass with dither", s("one-pass"), "two-pass " + s("tiff-two-pass"), "%.2f" % r,
    "<= 0.6", r <= 0.6)
scan = (median["folder-3000"] - median["folder-1"]) * 1000
row("folder of 3,000 files, start to main screen and Quit", "%.0f ms" % (median["folder-3000"] * 1000),
    "folder of 1 file %.0f ms" % (median["folder-1"] * 1000), "scan %.0f ms" % scan,
    "scan <= 20 ms", scan <= 20)
whole = median["view-640x480"] * 1000
row("kav view --mode 31 --png of a 640x480 picture", "%.0f ms" % whole, "-", "-", "<= 30 ms",
    whole <= 30)
EOF

echo
echo "Dither mapping (quantize_bench, 4000 x 256 photograph-like pixels, ns a pixel; refill:1"
echo "fills the inverse colour map anew in each run, refill:0 maps through a filled one;"
echo "OnePassPicture: decoded rows to the screen, the dithered groups on helper threads):"
"$build/bin/quantize_bench" --benchmark_filter='TwoPassMapping|OnePassMapping|OnePassPicture' \
  2> /dev/null | awk '/Mapping|Picture/ { for (i = 1; i <= NF; i++) if ($i ~ /^pixel=/) print "  " $1, substr($i, 7) }'
echo "LZW decoding (lzw_bench, decode path in mode 31; MB/s of decoded bytes, wall time):"
"$build/bin/lzw_bench" "$inputs" 2> /dev/null |
  awk '/real_time/ { for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) print "  " $1, substr($i, 18) }'
echo "JPEG (jpeg_bench, 4000x3000 4:2:0 baseline to RGB and its stages; MB/s of output):"
"$build/bin/jpeg_bench" 2> /dev/null |
  awk '/^BM_/ { for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) print "  " $1, substr($i, 18) }'
echo "GIF and PCX decoding (gif_pcx_bench, decode path in mode 31; MB/s of decoded bytes):"
"$build/bin/gif_pcx_bench" "$inputs" 2> /dev/null |
  awk '/real_time/ { for (i = 1; i <= NF; i++) if ($i ~ /^bytes_per_second=/) print "  " $1, substr($i, 18) }'
