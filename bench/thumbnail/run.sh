#!/usr/bin/env bash
# bench/thumbnail/run.sh [BUILD_DIR] [INPUTS_DIR] — New/Update Thumbnail through the whole
# chain against ImageMagick making a thumbnail of the same size, side by side in one
# hyperfine run (RUNS runs each, default 5; medians):
#
#   kav --headless --script ... FOLDER   the environment starts, New/Update Thumbnail on the
#                                        picture (Alt+U), TIF.EXE decodes it and writes the
#                                        thumbnail, the environment comes back, Quit
#   convert IN -thumbnail 86x86 -colorspace Gray -depth 4 out.pgm
#
# The picture is the 4000x3000 RGB LZW photograph of shared/bench/make-inputs.sh, made into
# INPUTS_DIR (default /dev/shm/kavbench) when missing. Needs hyperfine and ImageMagick's
# convert. Nothing is written to the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
runs=${RUNS:-5}
kav="$build/bin/kav"
command -v hyperfine > /dev/null || { echo "hyperfine is missing" >&2; exit 1; }
[ -x "$kav" ] || { echo "no $kav: build first" >&2; exit 1; }
. "$root/bench/im_side_by_side.sh"
convert=$(find_convert)
. "$root/bench/bench_inputs.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_lzw.tif

work=$(mktemp -d /dev/shm/kav-thumbnail-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disk"
cp "$inputs/photo_rgb_lzw.tif" "$work/disk/photo.tif"
# The list has the keyboard: C:, then photo.tif. After the return, Exit and Yes.
printf 'wait 2 ticks\nkey Down\nwait 2 ticks\nkey Alt+U\nwait 1 s\nkey Alt+X\nwait 5 ticks\nkey Enter\n' \
  > "$work/thumbnail.txt"
cd "$work"

hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" \
  -n chain "$kav --headless --script $work/thumbnail.txt --out $work/shots $work/disk" \
  -n magick "$convert disk/photo.tif -thumbnail 86x86 -colorspace Gray -depth 4 $work/out.pgm" \
  > /dev/null
grep -q 'tif.exe tail=" photo.tif / /R 4 /greyscale  /thumb " dir=C:\\ exit 0' "$work/shots/chain.log" ||
  { echo "the chain did not make the thumbnail:" >&2; cat "$work/shots/chain.log" >&2; exit 1; }
[ -s "$work/disk/photo.tft" ] || { echo "no photo.tft" >&2; exit 1; }
python3 - "$work/times.json" "$(head -c 9 "$work/disk/photo.tft" | od -An -tu2 -j5 | tr -s ' ')" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
width, height = sys.argv[2].split()
print(f"thumbnail {width}x{height} of the 4000x3000 RGB LZW photograph, median of each:")
print(f"  New/Update Thumbnail, kavenv -> tif -> kavenv  {times['chain']:.3f} s")
print(f"  convert -thumbnail 86x86 -colorspace Gray     {times['magick']:.3f} s")
ratio = times["magick"] / times["chain"]
print(f"  ImageMagick takes {ratio:.2f} times as long (target: at least 1, no slower)")
PY
