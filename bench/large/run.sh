#!/usr/bin/env bash
# bench/large/run.sh [BUILD_DIR] [INPUTS_DIR] — pictures of today's sizes: the 4000 x 3000
# photograph of the shared inputs enlarged to 6000 x 4000 (24 MP) and 8000 x 6000 (48 MP),
# as an RGB LZW TIFF and a baseline JPEG (made once into INPUTS_DIR/large by ImageMagick),
# each shown in mode 16 (1280 x 1024, 256 colours, two-pass, Floyd-Steinberg, fitted) and
# made into a thumbnail, beside ImageMagick doing the same work, and the view in mode 31
# for the thumbnail's comparison. Every command runs $RUNS times (default 3) in one run of
# this script; it prints the median wall time and the largest maximum resident set that
# /usr/bin/time -v reports (for `kav view`, the largest of the launcher and the viewer).
# XMS=KB and EMS=KB pass --xms and --ems to every `kav view` (XMS=0 EMS=0: the stored
# picture goes to the temporary file).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
runs=${RUNS:-3}
kav="$build/bin/kav"
[ -x "$kav" ] || { echo "no $kav: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time (apt-get install time)" >&2; exit 1; }
. "$here/../bench_inputs.sh"
. "$here/../im_side_by_side.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_lzw.tif
convert=$(find_convert)
devices=""
[ -n "${XMS:-}" ] && devices="$devices --xms $XMS"
[ -n "${EMS:-}" ] && devices="$devices --ems $EMS"

large="$inputs/large"
mkdir -p "$large"
for size in 6000x4000 8000x6000; do
  [ -f "$large/photo_$size.tif" ] ||
    "$convert" "$inputs/photo_rgb_lzw.tif" -resize "$size!" -depth 8 -compress lzw \
      -define tiff:predictor=1 "$large/photo_$size.tif"
  [ -f "$large/photo_$size.jpg" ] ||
    "$convert" "$inputs/photo_rgb_lzw.tif" -resize "$size!" -quality 90 \
      -sampling-factor 2x2 "$large/photo_$size.jpg"
done

work=$(mktemp -d /dev/shm/kav-large-XXXXXX)
trap 'rm -rf "$work"' EXIT

# measure LABEL COMMAND...: $runs runs in $work; prints the median seconds and the largest
# maximum resident set in MB.
measure() {
  local label=$1 times=() peak=0 t rss
  shift
  for _ in $(seq "$runs"); do
    (cd "$work" && /usr/bin/time -v "$@" > /dev/null 2> "$work/time.txt") ||
      { echo "failed: $*" >&2; cat "$work/time.txt" >&2; exit 1; }
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
          for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    times+=("$t")
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')
  printf '| %s | %.2f s | %d MB |\n' "$label" "$median" $((peak / 1024))
}

echo "| work | median time | peak memory |"
echo "|---|---|---|"
for size in 6000x4000 8000x6000; do
  for kind in tif jpg; do
    # A DOS name in the scratch folder (the virtual PC follows no links).
    picture="p$(( ${size%x*} * ${size#*x} / 1000000 ))mp.$kind"
    ln "$large/photo_$size.$kind" "$work/$picture" 2>/dev/null || cp "$large/photo_$size.$kind" "$work/$picture"
    thumb=${kind/tif/tft}
    thumb=${thumb/jpg/jgt}
    measure "$picture: kav view --mode 16 --twopass --dither --aspect" \
      "$kav" view $devices --mode 16 --twopass --dither --aspect --png "$work/view.png" "$picture"
    measure "$picture: convert -sample 1280x1024 -dither FloydSteinberg -colors 256" \
      "$convert" "$picture" -sample 1280x1024 -dither FloydSteinberg -colors 256 "$work/im.png"
    measure "$picture: kav view --thumb" \
      bash -c "rm -f '${picture%.*}.$thumb'; '$kav' view $devices --thumb '$picture'"
    measure "$picture: convert -thumbnail 86x86 -colorspace Gray -depth 4" \
      "$convert" "$picture" -thumbnail 86x86 -colorspace Gray -depth 4 "$work/im.pgm"
    measure "$picture: kav view --mode 31 --aspect" \
      "$kav" view $devices --mode 31 --aspect --png "$work/view.png" "$picture"
  done
done
ls "$work" | grep -qi '^jpg[0-9]*\.tmp$' && { echo "temporary files left in $work" >&2; exit 1; }
exit 0
