#!/usr/bin/env bash
# bench/tiff/run.sh [BUILD_DIR] [INPUT_DIR] — whole-program timing of the TIFF viewer:
# `kav view --mode 31 --png` (launcher, virtual PC, tif decoding every strip and writing the
# 1280 x 1024 direct-colour screen, the screenshot) against libtiff's decode-only
# `tiffinfo -D` on the same files, run side by side, best of RUNS (default 5) each.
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
[ -x "$kav" ] || { echo "no $kav: build first" >&2; exit 1; }
command -v tiffinfo >/dev/null || { echo "tiffinfo is missing (libtiff-tools)" >&2; exit 1; }
if [ ! -f "$inputs/photo_rgb_none.tif" ]; then
  maker="$root/../shared/bench/make-inputs.sh"
  [ -f "$maker" ] || maker=/work/shared/bench/make-inputs.sh
  bash "$maker" "$inputs"
fi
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

printf '%-26s %10s %10s %7s\n' file "kav view" "tiffinfo" ratio
for f in photo_rgb_none photo_rgb_packbits photo_rgb_lzw photo_pal8_lzw photo_pal4_lzw \
         photo_grey8_lzw photo_bw1_none photo_bw1_packbits graphic_rgb_lzw small_rgb_lzw; do
  file="$inputs/$f.tif"
  [ -f "$file" ] || continue
  ours=$(best "$kav" view --mode 31 --png "$out/$f.png" "$file")
  theirs=$(best tiffinfo -D "$file")
  ratio=$(echo "$ours / $theirs" | bc -l)
  printf '%-26s %9ss %9ss %6.1fx\n' "$f" "$ours" "$theirs" "$ratio"
done
