#!/usr/bin/env bash
# bench/quantize/run.sh [INPUTS_DIR]
#
# The two-pass quantizer with Floyd-Steinberg dithering against ImageMagick doing the same
# work, side by side in one run: decode the 4000x3000 RGB LZW picture, reduce it to fit
# 1280x1024 by dropping rows and columns, choose 256 colours and dither.
#
#   kav view --mode 16 --twopass --dither --aspect   (the viewer's own screen, 256 colours)
#   convert -sample 1280x1024 -dither FloydSteinberg -colors 256
#
# Each command runs RUNS times (default 3); the best wall time counts. The quantization
# error of each result is its PSNR against the same tool's own reduction before
# quantizing: `kav view --mode 31 --aspect` (direct colour) for the viewer, `convert
# -sample 1280x1024` for ImageMagick. Prints one table; nothing is written to the repository.
#
# INPUTS_DIR holds the pictures of make-inputs.sh (made there when missing; default
# /dev/shm/kav-bench-inputs). KAV names the launcher (default build/bin/kav).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
kav=${KAV:-$root/build/bin/kav}
inputs=${1:-/dev/shm/kav-bench-inputs}
make_inputs=${MAKE_INPUTS:-$root/../shared/bench/make-inputs.sh}
runs=${RUNS:-3}

. "$root/bench/im_side_by_side.sh"
convert=$(find_convert)

[ -x "$kav" ] || { echo "no launcher at $kav (build first)" >&2; exit 1; }
if [ ! -f "$inputs/photo_rgb_lzw.tif" ]; then
  bash "$make_inputs" "$inputs"
fi

work=$(mktemp -d /dev/shm/kav-quantize-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/disk"
cp "$inputs/photo_rgb_lzw.tif" "$work/disk/photo.tif"
cd "$work"

psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 || true; }

viewer_time=$(best_time "$kav" view --mode 16 --twopass --dither --aspect \
  --png "$work/viewer_256.png" disk/photo.tif)
"$kav" view --mode 31 --aspect --png "$work/viewer_direct.png" disk/photo.tif > /dev/null

magick_time=$(best_time "$convert" disk/photo.tif -sample 1280x1024 -dither FloydSteinberg \
  -colors 256 "$work/magick_256.png")
magick_single=$(best_time "$convert" -limit thread 1 disk/photo.tif -sample 1280x1024 \
  -dither FloydSteinberg -colors 256 "$work/magick_256_single.png")
"$convert" disk/photo.tif -sample 1280x1024 "$work/magick_direct.png"

# The viewer's screens hold the picture at the top left with black margins: compare the
# picture's area only, as the direct-colour screen shows it.
area=$("$convert" "$work/viewer_direct.png" -format '%@' info:)
"$convert" "$work/viewer_256.png" -crop "$area" +repage "$work/viewer_256_area.png"
"$convert" "$work/viewer_direct.png" -crop "$area" +repage "$work/viewer_direct_area.png"

viewer_colours=$(identify -format '%k' "$work/viewer_256_area.png")
magick_colours=$(identify -format '%k' "$work/magick_256.png")
viewer_psnr=$(psnr "$work/viewer_256_area.png" "$work/viewer_direct_area.png")
magick_psnr=$(psnr "$work/magick_256.png" "$work/magick_direct.png")
ratio=$(echo "$magick_time / $viewer_time" | bc -l)
ratio_single=$(echo "$magick_single / $viewer_time" | bc -l)

echo "4000x3000 RGB LZW to 1280x1024 in 256 colours, Floyd-Steinberg (best of $runs)"
printf '%-34s %9s %9s %8s %s\n' "" "seconds" "PSNR dB" "colours" "size"
printf '%-34s %9s %9s %8s %s\n' "kav view --mode 16 --twopass" "$viewer_time" "$viewer_psnr" \
  "$viewer_colours" "$area"
printf '%-34s %9s %9s %8s %s\n' "convert (default threads)" "$magick_time" "$magick_psnr" \
  "$magick_colours" "$(identify -format '%wx%h' "$work/magick_256.png")"
printf '%-34s %9s\n' "convert -limit thread 1" "$magick_single"
printf 'ImageMagick time / viewer time: %.2f (single-threaded ImageMagick: %.2f); %s cores\n' \
  "$ratio" "$ratio_single" "$(nproc)"
