#!/usr/bin/env bash
# fuzz/tiff_kind_seeds.sh SEED_DIR — seeds of fuzz_tiff for the kinds decoded strip by strip
# or tile by tile: Motorola byte order, horizontal differencing with LZW and Deflate,
# Deflate, 2-bit and 16-bit samples, 16-bit palettes, extra samples, CMYK, YCbCr, separate
# planes, tiles and files of several directories, small pictures written by ImageMagick,
# GraphicsMagick, libtiff's tools, netpbm and Pillow where installed. GraphicsMagick's
# 16-bit palette carries a map of 3 x 65,536 values (396 KB, read whole with -max_len of
# 400000 or more); a small 8x8 one with a map of 64 entries is written here by Python. Each file goes behind the choice bytes 1Fh (mode 31),
# 04h (mode 4), 0Eh (a thumbnail run), 8Ch (mode 12 with "aspect") and 09h (mode 9), as
# the harness reads them.
set -euo pipefail
out=${1:?usage: $0 SEED_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
command -v tiffcp >/dev/null && command -v ppm2tiff >/dev/null && command -v convert >/dev/null ||
  { echo "needs libtiff's tools and ImageMagick" >&2; exit 1; }

convert -seed 7 -size 61x23 plasma:fractal -depth 8 photo.png
convert -seed 7 -size 61x23 plasma:fractal -depth 16 photo16.png
convert photo.png photo.ppm
convert photo.png -type Grayscale photo.pgm
convert photo.png -monochrome photo.pbm
convert photo16.png photo16.ppm
ppm2tiff photo.ppm photo.ppm.tif
ppm2tiff photo.pgm photo.pgm.tif
ppm2tiff photo.pbm photo.pbm.tif
convert photo16.ppm -compress None photo16.ppm.tif

made=0
while read -r command; do
  [ -z "$command" ] && continue
  rm -f pic.tif
  sh -c "$command" >/dev/null 2>&1 || continue
  [ -f pic.tif ] || continue
  for choice in 1f 04 0e 8c 09; do
    (printf "\x$choice"; cat pic.tif) > "$out/kind-$made-$choice"
  done
  made=$((made + 1))
done <<'COMMANDS'
convert photo.png -compress LZW pic.tif
convert photo.png -compress Zip pic.tif
convert photo.png -endian MSB -compress LZW pic.tif
convert photo16.png -compress LZW pic.tif
convert photo16.png -type Grayscale -compress Zip pic.tif
convert photo.png -type Grayscale -depth 2 -compress None pic.tif
convert photo.png -type Palette -colors 4 -depth 2 -compress LZW pic.tif
convert photo.png -alpha on -compress LZW pic.tif
convert photo.png -colorspace CMYK -compress LZW pic.tif
convert photo.png -interlace Plane -compress Zip pic.tif
convert photo.png -define tiff:tile-geometry=16x16 -compress Zip pic.tif
convert photo.png -define tiff:tile-geometry=16x16 -interlace Plane -compress LZW pic.tif
convert photo.png photo.ppm -compress LZW pic.tif
convert photo.png photo.ppm -compress LZW pic.tif && tiffset -s 254 1 pic.tif
/usr/bin/python3 -c "from PIL import Image; Image.open('photo.png').convert('YCbCr').save('pic.tif')"
/usr/bin/python3 -c "from PIL import Image; Image.open('photo.png').convert('CMYK').save('pic.tif', compression='tiff_deflate')"
tiffcp -B photo.ppm.tif pic.tif
tiffcp -c zip:2 photo.ppm.tif pic.tif
tiffcp -B -c lzw:2 photo16.ppm.tif pic.tif
tiffcp -p separate -c packbits photo.ppm.tif pic.tif
tiffcp -t -w 16 -l 16 -c zip photo.pbm.tif pic.tif
tiffcp -t -w 32 -l 16 -p separate -c zip:2 photo.ppm.tif pic.tif
pnmtotiff -flate -predictor=2 photo.ppm > pic.tif
gm convert -size 8x300 gradient:red-blue -compress LZW -endian MSB pic.tif
/usr/bin/python3 -c "import struct as s; w,h,n=8,8,64; px=b''.join(s.pack('>H',(x*7+y*3)%n) for y in range(h) for x in range(w)); cm=b''.join(s.pack('>H',(i*1031*(c+1))&65535) for c in range(3) for i in range(n)); e=[(256,3,w),(257,3,h),(258,3,16),(259,3,1),(262,3,3),(273,4,8),(277,3,1),(278,3,h),(279,4,len(px)),(320,3,8+len(px))]; d=s.pack('>H',len(e))+b''.join(s.pack('>HHI',t,y,3*n if t==320 else 1)+(s.pack('>HH',v,0) if y==3 and t!=320 else s.pack('>I',v)) for t,y,v in e)+bytes(4); open('pic.tif','wb').write(b'MM'+s.pack('>HI',42,8+len(px)+len(cm))+px+cm+d)"
COMMANDS
echo "$made files, $(ls "$out" | wc -l) seeds in $out"
