#!/usr/bin/env bash
# bench/tiff/run.sh [BUILD_DIR] [INPUT_DIR] — the TIFF viewer against libtiff's decode-only
# `tiffinfo -D` on the same files, run side by side, best of RUNS (default 5) each:
#   decode  the viewer's decode path alone (tiff_decode_bench: directory, every strip, the
#           colour path and the row writer of mode 31 on an in-process machine);
#   view    the whole program, `kav view --mode 31 --png` (launcher, power-on, tif, the
#           screenshot of the 1280 x 1024 screen as PNG).
#
# The inputs come from shared/bench/make-inputs.sh; they are made into INPUT_DIR (default
# /dev/shm/kavbench) when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
runs=${RUNS:-5}
kav="$build/bin/kav"
decode="$build/bin/tiff_decode_bench"
[ -x "$kav" ] || { echo "no $kav: build first" >&2; exit 1; }
[ -x "$decode" ] || { echo "no $decode: build first" >&2; exit 1; }
command -v tiffinfo >/dev/null || { echo "tiffinfo is missing (libtiff-tools)" >&2; exit 1; }
. "$root/bench/bench_inputs.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_none.tif
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Best wall-clock time of `runs` runs of a command, in seconds.
best() {
  local best_time=""
  for _ in $(seq "$runs"); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_time" ] || (( $(echo "$t < $best_time" | bc -l) )); then best_time=$t; fi
  done
  printf '%.3f' "$best_time"
}

# The decode benchmark's own best time of `runs` runs, in seconds.
decode_best() {
  "$decode" --runs "$runs" "$1" | awk '{ printf "%.3f", $2 }'
}

# Deflate, the horizontal differencing, the fax codings of the bilevel picture and JPEG,
# made by libtiff's tiffcp from the same pixels (16 rows a strip, as the shared inputs have).
derive() {
  local name=$1 from=$2; shift 2
  [ -f "$inputs/$name.tif" ] || tiffcp "$@" -r 16 "$inputs/$from.tif" "$inputs/$name.tif"
}
derive photo_rgb_zip photo_rgb_none -c zip
derive photo_rgb_zip2 photo_rgb_none -c zip:2
derive photo_rgb_lzw2 photo_rgb_none -c lzw:2
derive photo_grey8_zip2 photo_grey8_lzw -c zip:2
derive graphic_rgb_zip graphic_rgb_lzw -c zip
derive photo_bw1_g4 photo_bw1_none -c g4
derive photo_bw1_g3 photo_bw1_none -c g3:2d
derive photo_rgb_jpeg photo_rgb_none -c jpeg

printf '%-22s %9s %9s %9s %7s %7s\n' file tiffinfo decode view decode/ view/
for f in photo_rgb_none photo_rgb_packbits photo_rgb_lzw photo_pal8_lzw photo_pal4_lzw \
         photo_grey8_lzw photo_bw1_none photo_bw1_packbits graphic_rgb_lzw small_rgb_lzw \
         photo_rgb_zip photo_rgb_zip2 photo_rgb_lzw2 photo_grey8_zip2 graphic_rgb_zip \
         photo_bw1_g4 photo_bw1_g3 photo_rgb_jpeg; do
  file="$inputs/$f.tif"
  [ -f "$file" ] || continue
  theirs=$(best tiffinfo -D "$file")
  ours=$(decode_best "$file")
  whole=$(best "$kav" view --mode 31 --png "$out/$f.png" "$file")
  printf '%-22s %8ss %8ss %8ss %6.1fx %6.1fx\n' "$f" "$theirs" "$ours" "$whole" \
    "$(echo "$ours / $theirs" | bc -l)" "$(echo "$whole / $theirs" | bc -l)"
done
