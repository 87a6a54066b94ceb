#!/usr/bin/env bash
# bench/screen_hashes.sh [BUILD_DIR] [INPUTS_DIR] — hashes of the screens that one build
# shows, so that two builds can be proved to show the same pixels:
#
#   bench/screen_hashes.sh build-old > old.txt
#   bench/screen_hashes.sh build     > new.txt
#   diff old.txt new.txt                  # no output: every screen is byte-identical
#
# Each line is a picture, its `kav view` options, the exit code and the SHA-256 of what the
# run left: the screen's pixels as 8-bit RGB with its size (not the PNG file, whose bytes
# depend on the encoder), the text of a text-mode screen, the thumbnail file of a --thumb
# run. The pictures are the benchmark inputs of make-inputs.sh (made into INPUTS_DIR,
# default /dev/shm/kavbench, when missing) and the demo pictures of BUILD_DIR/demo; every
# picture is shown in every mode class (16 colours, 256 colours planar and packed, direct
# colour in 15, 16 and 24 bits) with each colour mode, with and without dithering, centred
# and with aspect, and made into a thumbnail; the small pictures in every mode number.
# Then the environment's screens: the demo tour over the demo folder, and a folder of 3,010
# pictures (the list's first and last page) with its "Too many files" warning.
#
# Runs JOBS (default 5) views at a time; takes a few minutes for a build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
inputs=${2:-/dev/shm/kavbench}
jobs=${JOBS:-5}
kav="$build/bin/kav"
[ -x "$kav" ] || { echo "no $kav: build first" >&2; exit 1; }
python=${PYTHON:-/usr/bin/python3}
"$python" -c "import PIL" 2>/dev/null || { echo "$python cannot import PIL (python3-pil)" >&2; exit 1; }
. "$here/bench_inputs.sh"
make_missing_inputs "$root" "$inputs" photo_rgb_lzw.tif

work=$(mktemp -d /dev/shm/kav-screens-XXXXXX)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# The pictures, as links in folders of the scratch area (a thumbnail run writes beside its
# picture): the benchmark pictures are big, the demo pictures small.
mkdir -p "$work/big" "$work/small"
for f in photo_rgb_none photo_rgb_lzw photo_rgb_packbits photo_pal8_lzw photo_pal4_lzw \
         photo_grey8_lzw photo_bw1_none photo_bw1_packbits graphic_rgb_lzw; do
  ln "$inputs/$f.tif" "$work/big/" 2>/dev/null || cp "$inputs/$f.tif" "$work/big/"
done
for f in small_rgb_lzw ref_1280x960_rgb_lzw; do
  ln "$inputs/$f.tif" "$work/small/" 2>/dev/null || cp "$inputs/$f.tif" "$work/small/"
done
cp -r "$build/demo" "$work/demo"

# Every mode class with each colour mode, dithering on and off, centre and aspect.
classes=(
  "--mode 4" "--mode 4 --onepass --nodither" "--mode 4 --twopass --dither"
  "--mode 4 --twopass --nodither --centre" "--mode 4 --greyscale --dither"
  "--mode 1 --greyscale" "--mode 2 --onepass --dither --aspect"
  "--mode 15 --twopass --dither --aspect" "--mode 12 --onepass --nodither --centre"
  "--mode 5 --twopass --dither" "--mode 6 --onepass --nodither --aspect"
  "--mode 7 --twopass --dither --aspect" "--mode 7 --greyscale --nodither"
  "--mode 9 --onepass --dither" "--mode 9 --twopass --nodither --centre --aspect"
  "--mode 13 --greyscale --dither --aspect"
  "--mode 16 --twopass --dither --aspect" "--mode 16 --twopass --nodither --aspect"
  "--mode 16 --onepass --dither --aspect" "--mode 16 --onepass --nodither"
  "--mode 20 --aspect" "--mode 21 --centre" "--mode 22 --greyscale"
  "--mode 29 --aspect --greyscale" "--mode 31" "--mode 31 --aspect --centre"
  "--thumb"
)
# The small pictures also in every mode number with the default options.
modes=()
for m in 1 2 3 4 5 6 7 8 9 10 11 12 13 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31; do
  modes+=("--mode $m")
done

list="$work/jobs.txt"
: > "$list"
for p in "$work"/big/*.tif; do
  for c in "${classes[@]}"; do printf '%s|%s\n' "$p" "$c" >> "$list"; done
done
for p in "$work"/small/*.tif $(find "$work/demo" -type f ! -name '.*' | sort); do
  for c in "${classes[@]}" "${modes[@]}"; do printf '%s|%s\n' "$p" "$c" >> "$list"; done
done

# One view in a folder of its own holding a link to the picture: the run writes its speaker
# log beside the screen, and a thumbnail run its thumbnail file beside the picture; any
# other file left there is hashed too.
view_one() {
  local n=$1 line=$2 picture options out rc
  picture=${line%%|*}
  options=${line#*|}
  out="$work/out/$n"
  mkdir -p "$out/disk"
  ln "$picture" "$out/disk/" 2>/dev/null || cp "$picture" "$out/disk/"
  printf '%s\n%s\n' "${picture#"$work"/}" "$options" > "$out/job"
  rc=0
  # The lines name the options as the older builds took them, where a view was at the top
  # left at its own size unless --centre or --aspect said otherwise; a build whose defaults
  # are the environment's (centred, fitted) gets those defaults turned off first.
  # shellcheck disable=SC2086 # the options are words
  (cd "$out/disk" && "$kav" view $old_defaults $options --png "$out/screen.png" \
    "$(basename "$picture")" > /dev/null 2>&1) || rc=$?
  echo "$rc" > "$out/rc"
  rm "$out/disk/$(basename "$picture")"
}
old_defaults=
if "$kav" --help | grep -q -- '--no-centre'; then
  old_defaults="--no-centre --no-aspect"
fi
export -f view_one
export work kav old_defaults
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s\0%s\0' "$n" "$line"
done < "$list" | xargs -0 -n 2 -P "$jobs" bash -c 'view_one "$1" "$2"' _

# The environment: the demo tour, and a folder of 3,010 pictures.
mkdir -p "$work/env/many"
(cd "$work/env/many" && for i in $(seq -w 1 3010); do
  case $((10#$i % 4)) in
    0) : > "p$i.tif" ;; 1) : > "picture_with_a_long_name_$i.gif" ;;
    2) : > "P$i.JPG" ;; 3) head -c "$((10#$i))" /dev/zero > "s$i.pcx" ;;
  esac
done; mkdir sub.dir other)
cat > "$work/env/many.txt" <<'EOF'
wait 1 s
shot 01-warning
key Enter
wait 5 ticks
shot 02-first-page
key End
wait 5 ticks
shot 03-last-page
key PgUp
wait 5 ticks
shot 04-page-up
EOF
cp -r "$build/demo" "$work/env/demo"
"$kav" --headless --script "$root/launcher/demo_tour.txt" --out "$work/env/tour" \
  "$work/env/demo" > /dev/null 2>&1 || true
"$kav" --headless --script "$work/env/many.txt" --out "$work/env/many-shots" \
  "$work/env/many" > /dev/null 2>&1 || true

"$python" - "$work" <<'EOF'
import hashlib, os, sys
from PIL import Image

work = sys.argv[1]

def picture_hash(path):
    with Image.open(path) as image:
        rgb = image.convert("RGB")
        digest = hashlib.sha256(b"%dx%d " % rgb.size)
        digest.update(rgb.tobytes())
    return digest.hexdigest()

def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()

def outcome(folder, names):
    parts = []
    for name in names:
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            continue
        if name.endswith(".png"):
            parts.append(name + "=" + picture_hash(path))
        else:
            parts.append(name + "=" + file_hash(path))
    return " ".join(parts) if parts else "nothing"

lines = []
outs = os.path.join(work, "out")
for n in os.listdir(outs):
    folder = os.path.join(outs, n)
    with open(os.path.join(folder, "job")) as f:
        picture, options = f.read().splitlines()
    with open(os.path.join(folder, "rc")) as f:
        rc = f.read().strip()
    left = sorted("disk/" + name for name in os.listdir(os.path.join(folder, "disk")))
    lines.append("%s [%s] exit %s %s" % (picture, options, rc,
                 outcome(folder, ["screen.png", "screen.txt"] + left)))
for run in ("tour", "many-shots"):
    folder = os.path.join(work, "env", run)
    if not os.path.isdir(folder):
        lines.append("env %s: no shots" % run)
        continue
    for name in sorted(os.listdir(folder)):
        if name.endswith(".png") or name.endswith(".txt"):
            lines.append("env %s/%s %s" % (run, name, outcome(folder, [name])))
for line in sorted(lines):
    print(line)
EOF
