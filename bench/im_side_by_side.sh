# bench/im_side_by_side.sh — sourced by the benchmarks that time the viewer against
# ImageMagick: find_convert names the real ImageMagick convert (not a shell wrapper of the
# same name, as make-inputs.sh does; IM_CONVERT overrides it), best_time COMMAND... prints
# the best wall time of $runs runs in seconds.

find_convert() {
  if [ -n "${IM_CONVERT:-}" ]; then echo "$IM_CONVERT"; return; fi
  local c
  for c in $(type -ap convert); do
    if [ "$(head -c 2 "$c")" != "#!" ] && "$c" -version 2>/dev/null | grep -q ImageMagick; then
      echo "$c"; return
    fi
  done
  echo "no ImageMagick convert found" >&2
  exit 1
}

best_time() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
