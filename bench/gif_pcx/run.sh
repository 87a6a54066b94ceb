#!/usr/bin/env bash
# bench/gif_pcx/run.sh [INPUTS_DIR]
#
# The GIF and PCX viewers against ImageMagick decoding the same 4000x3000 file to the same
# screen size, side by side in one run:
#
#   kav view --mode 31 --aspect --png OUT PICTURE   (power-on, decoding, the 1280x1024
#                                                    screen of 24-bit colour, its PNG)
#   convert PICTURE -sample 1280x1024 ppm:OUT        (decoding, the same reduction by
#                                                    dropping rows and columns, a PPM)
#
# The pictures are made from make-inputs.sh's photographs by ImageMagick: a 256-colour GIF
# (sequential and interlaced), a 256-colour PCX (8 bits, one plane) and a 24-bit PCX
# (three planes). Each command runs RUNS times (default 5); the best wall time counts.
# Prints one table; nothing is written to the repository.
#
# INPUTS_DIR holds the pictures of make-inputs.sh (made there when missing; default
# /dev/shm/kav-bench-inputs). KAV names the launcher (default build/bin/kav).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
kav=${KAV:-$root/build/bin/kav}
inputs=${1:-/dev/shm/kav-bench-inputs}
make_inputs=${MAKE_INPUTS:-$root/../shared/bench/make-inputs.sh}
runs=${RUNS:-5}

. "$root/bench/im_side_by_side.sh"
convert=$(find_convert)

[ -x "$kav" ] || { echo "no launcher at $kav (build first)" >&2; exit 1; }
if [ ! -f "$inputs/photo_pal8_lzw.tif" ]; then
  bash "$make_inputs" "$inputs"
fi

work=$(mktemp -d /dev/shm/kav-gif-pcx-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$convert" "$inputs/photo_pal8_lzw.tif" photo.gif
"$convert" "$inputs/photo_pal8_lzw.tif" -interlace GIF interlaced.gif
"$convert" "$inputs/photo_pal8_lzw.tif" -type Palette photo8.pcx
"$convert" "$inputs/photo_rgb_none.tif" photo24.pcx

printf '| file | ImageMagick | view | ImageMagick / view |\n|---|---|---|---|\n'
for picture in photo.gif interlaced.gif photo8.pcx photo24.pcx; do
  im=$(best_time "$convert" "$picture" -sample 1280x1024 ppm:out.ppm)
  view=$(best_time "$kav" view --mode 31 --aspect --png screen.png "$picture")
  printf '| %s | %.3f s | %.3f s | %.1fx |\n' "$picture" "$im" "$view" "$(echo "$im / $view" | bc -l)"
done
