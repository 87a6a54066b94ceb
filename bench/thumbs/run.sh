#!/usr/bin/env bash
# bench/thumbs/run.sh [BUILD_DIR] [INPUTS_DIR] — `kav thumbs` on a folder of camera-sized
# JPEG pictures against ImageMagick's mogrify making the same thumbnails, with the same
# number of processes, side by side in one hyperfine run (RUNS runs each, default 3;
# medians):
#
#   kav thumbs --jobs N FOLDER            every picture's .jgt: the environment's checks,
#                                         then JPEG.EXE decodes the whole picture
#   xargs -P N mogrify -thumbnail 86x86 -colorspace Gray -depth 4 -format pgm
#
# COUNT (default 500) pictures of 4000x3000, made at run time from the 4000x3000 RGB
# photograph of shared/bench/make-inputs.sh (made into INPUTS_DIR, default
# /dev/shm/kavbench, when missing): eight different crops and rolls written by ImageMagick
# as baseline JPEG at quality 90, each copied to the rest of the names. JOBS (default: the
# machine's cores) is N. Needs hyperfine and ImageMagick. Nothing goes into the repository.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
runs=${RUNS:-3}
count=${COUNT:-500}
jobs=${JOBS:-$(nproc)}
kav="$build/bin/kav"
command -v hyperfine > /dev/null || { echo "hyperfine is missing" >&2; exit 1; }
command -v mogrify > /dev/null || { echo "ImageMagick's mogrify is missing" >&2; exit 1; }
[ -x "$kav" ] || { echo "no $kav: build first" >&2; exit 1; }
. "$root/bench/im_side_by_side.sh"
convert=$(find_convert)
. "$root/bench/bench_inputs.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_lzw.tif

work=$(mktemp -d /dev/shm/kav-thumbs-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/photos" "$work/magick"
echo "making $count camera-sized JPEG pictures in $work/photos ..." >&2
for v in 0 1 2 3 4 5 6 7; do
  "$convert" "$inputs/photo_rgb_lzw.tif" -roll "+$((v * 487))+$((v * 311))" \
    -quality 90 -sampling-factor 2x2 "$work/v$v.jpg" &
done
wait
for i in $(seq 1 "$count"); do
  cp "$work/v$((i % 8)).jpg" "$(printf '%s/photos/img_%04d.jpg' "$work" "$i")"
done

cd "$work"
hyperfine -N -w 1 -r "$runs" --export-json "$work/times.json" \
  --prepare "sh -c 'rm -f $work/photos/*.jgt $work/magick/*.pgm'" \
  -n kav "$kav thumbs --jobs $jobs $work/photos" \
  -n magick "sh -c 'ls $work/photos/*.jpg | xargs -P $jobs -n $(( (count + jobs - 1) / jobs )) mogrify -path $work/magick -thumbnail 86x86 -colorspace Gray -depth 4 -format pgm'" \
  > /dev/null
# The thumbnails were made: a last run, outside the timing, makes them all again.
rm -f "$work"/photos/*.jgt
summary=$("$kav" thumbs --jobs "$jobs" "$work/photos" | tail -1)
[ "$summary" = "$count made, 0 up to date, 0 refused" ] ||
  { echo "kav thumbs did not make every thumbnail: $summary" >&2; exit 1; }
python3 - "$work/times.json" "$count" "$jobs" <<'PY'
import json, sys
times = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
count, jobs = int(sys.argv[2]), int(sys.argv[3])
print(f"thumbnails of {count} JPEG pictures of 4000x3000 on {jobs} processes, median of each:")
print(f"  kav thumbs --jobs {jobs}          {times['kav']:.2f} s  ({count / times['kav']:.1f} pictures/s)")
print(f"  mogrify -thumbnail 86x86 x {jobs}   {times['magick']:.2f} s  ({count / times['magick']:.1f} pictures/s)")
print(f"  ImageMagick takes {times['magick'] / times['kav']:.2f} times as long")
PY
