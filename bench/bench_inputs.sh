# bench/bench_inputs.sh — sourced by the benchmarks: make_missing_inputs ROOT INPUTS_DIR FILE
# runs the shared input generator (shared/bench/make-inputs.sh beside the repository) into
# INPUTS_DIR when FILE is not there yet.

make_missing_inputs() {
  local root=$1 inputs=$2 file=$3 maker
  [ -f "$inputs/$file" ] && return
  maker="$root/../shared/bench/make-inputs.sh"
  [ -f "$maker" ] || maker=/work/shared/bench/make-inputs.sh
  bash "$maker" "$inputs" >&2
}
