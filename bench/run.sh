#!/usr/bin/env bash
# bench/run.sh [BUILD_DIR] [INPUTS_DIR] — the speed table: every row's commands side by side
# in one hyperfine run (RUNS runs each, default 5; medians), the ratios against their
# targets, then the Google Benchmark figures of the dither mapping (ns a pixel) and of LZW
# decoding (MB/s of decoded bytes).
#
# The inputs come from shared/bench/make-inputs.sh, made into INPUTS_DIR (default
# /dev/shm/kavbench) when missing; the scratch folders go to /dev/shm. Needs hyperfine,
# ImageMagick's convert, libtiff's tiffinfo and python3. Nothing is written to the
# repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
runs=${RUNS:-5}
kav="$build/bin/kav"
for tool in hyperfine tiffinfo python3; do
  command -v "$tool" > /dev/null || { echo "$tool is missing" >&2; exit 1; }
done
for program in kav tiff_decode_bench quantize_bench lzw_bench; do
  [ -x "$build/bin/$program" ] || { echo "no $build/bin/$program: build first" >&2; exit 1; }
done
# shellcheck source=bench/im_side_by_side.sh
. "$here/im_side_by_side.sh"
convert=$(find_convert)
. "$here/bench_inputs.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_lzw.tif

work=$(mktemp -d /dev/shm/kav-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk" "$work/many" "$work/one"
cp "$inputs/photo_rgb_lzw.tif" "$work/disk/photo.tif"
cp "$inputs/small_rgb_lzw.tif" "$work/disk/small.tif"
(cd "$work/many" && for i in $(seq -w 1 3000); do : > "p$i.tif"; done)
: > "$work/one/p1.tif"
printf 'wait 2 ticks\nkey Alt+X\nwait 5 ticks\nkey Enter\n' > "$work/quit.txt"
cd "$work"

view="$kav view --png $work/out.png"
hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" \
  -n two-pass "$view --mode 16 --twopass --dither --aspect disk/photo.tif" \
  -n magick "$convert disk/photo.tif -sample 1280x1024 -dither FloydSteinberg -colors 256 -compress None $work/out.bmp" \
  -n two-pass-nodither "$view --mode 16 --twopass --nodither --aspect disk/photo.tif" \
  -n magick-nodither "$convert -limit thread 1 disk/photo.tif -sample 1280x1024 -dither None -colors 256 -compress None $work/out.bmp" \
  -n one-pass "$view --mode 16 --onepass --dither --aspect disk/photo.tif" \
  -n decode "$build/bin/tiff_decode_bench --runs 1 disk/photo.tif" \
  -n tiffinfo "tiffinfo -D disk/photo.tif" \
  -n folder-3000 "$kav --headless --script $work/quit.txt --out $work/shots $work/many" \
  -n folder-1 "$kav --headless --script $work/quit.txt --out $work/shots $work/one" \
  -n view-640x480 "$view --mode 31 disk/small.tif" > /dev/null

echo "Side by side, $runs runs each, medians; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/times.json" <<'EOF'
import json, sys

results = json.load(open(sys.argv[1]))["results"]
median = {r["command"]: r["median"] for r in results}

def row(work, ours, peer, ratio, target, holds):
    print("| %s | %s | %s | %s | %s | %s |" % (work, ours, peer, ratio, target,
                                              "yes" if holds else "no"))

print("| Work | KAV | Peer | Ratio | Target | Holds |")
print("|---|---|---|---|---|---|")
s = lambda name: "%.3f s" % median[name]
r = median["two-pass"] / median["magick"]
row("4000x3000 RGB LZW to 1280x1024, 256 colours, Floyd-Steinberg (two-pass)", s("two-pass"),
    "ImageMagick " + s("magick"), "%.2f" % r, "<= 0.5", r <= 0.5)
r = median["two-pass-nodither"] / median["magick-nodither"]
row("same without dither", s("two-pass-nodither"),
    "ImageMagick -dither None, one thread " + s("magick-nodither"), "%.2f" % r, "<= 0.3",
    r <= 0.3)
r = median["one-pass"] / median["two-pass"]
row("one-pass with dither", s("one-pass"), "two-pass " + s("two-pass"), "%.2f" % r,
    "<= 0.6", r <= 0.6)
r = median["decode"] / median["tiffinfo"]
row("LZW decode of the RGB photograph (tiff_decode_bench)", s("decode"),
    "tiffinfo -D " + s("tiffinfo"), "%.2f" % r, "<= 0.5", r <= 0.5)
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
