#!/usr/bin/env bash
# fuzz/tiff_codec_seeds.sh SEED_DIR — seeds of fuzz_tiff for the fax codings and JPEG
# compression: small pictures written by libtiff's tiffcp (and ImageMagick where it is
# installed) as modified Huffman, Group 3 one- and two-dimensional with and without fill
# bits, Group 4, in both fill orders, in strips and tiles, and as JPEG in YCbCr, RGB and
# grey, in strips and tiles. Each file goes behind the choice bytes 1Fh (mode 31), 04h
# (mode 4), 0Eh (a thumbnail run) and 89h (mode 9 with "aspect"), as the harness reads them.
set -euo pipefail
out=${1:?usage: $0 SEED_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
command -v tiffcp >/dev/null && command -v ppm2tiff >/dev/null && command -v convert >/dev/null ||
  { echo "needs libtiff's tools and ImageMagick" >&2; exit 1; }

convert -seed 7 -size 123x45 plasma:fractal -depth 8 photo.png
convert photo.png photo.ppm
convert photo.png -type Grayscale photo.pgm
convert photo.png -monochrome photo.pbm
convert -size 400x300 xc:white -fill black -draw 'rectangle 20,20 380,40' \
  -draw 'line 10,60 390,290' -draw 'circle 200,180 200,250' -monochrome page.pbm
ppm2tiff photo.ppm rgb.tif
ppm2tiff photo.pgm grey.tif
ppm2tiff photo.pbm bilevel.tif
ppm2tiff page.pbm page.tif

n=0
seed() { # seed NAME COMMAND...: the command writes pic.tif
  rm -f pic.tif
  "$@" >/dev/null 2>&1 || { echo "skipped $1: $*" >&2; return 0; }
  for choice in 1f 04 0e 89; do
    { printf "\\x$choice"; cat pic.tif; } > "$out/codec-$n-$choice.tif"
  done
  n=$((n + 1))
}

for source in bilevel.tif page.tif; do
  seed tiffcp -c g3 "$source" pic.tif
  seed tiffcp -c g3:fill -r 7 "$source" pic.tif
  seed tiffcp -c g3:2d "$source" pic.tif
  seed tiffcp -c g3:2d:fill -r 16 -f lsb2msb "$source" pic.tif
  seed tiffcp -c g4 "$source" pic.tif
  seed tiffcp -c g4 -r 8 -f lsb2msb "$source" pic.tif
  seed tiffcp -c g4 -t -w 64 -l 32 "$source" pic.tif
done
seed sh -c 'tiffcp -c g4 bilevel.tif pic.tif && tiffset -s 262 1 pic.tif'
seed convert photo.pbm -compress Fax pic.tif
seed convert photo.pbm -compress Group4 pic.tif
if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
  seed /usr/bin/python3 -c "from PIL import Image; Image.open('photo.pbm').save('pic.tif', compression='tiff_ccitt')"
fi
seed tiffcp -c jpeg rgb.tif pic.tif
seed tiffcp -c jpeg -r 16 rgb.tif pic.tif
seed tiffcp -c jpeg:r rgb.tif pic.tif
seed tiffcp -c jpeg -t -w 32 -l 32 rgb.tif pic.tif
seed tiffcp -c jpeg grey.tif pic.tif
seed tiffcp -c jpeg:r -p separate rgb.tif pic.tif
seed convert photo.png -compress JPEG pic.tif
echo "$n files, $((4 * n)) seeds in $out"
