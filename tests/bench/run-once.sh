#!/usr/bin/env bash
# Runs every benchmark program of a build once, at the smallest repetition,
# so that one that no longer starts, crashes or fails its own checks is seen.
# Where a full run is long, a filter keeps the program's smaller cases (the
# table below). Timings mean nothing here: the programs run side by side.
#   usage: tests/bench/run-once.sh <build folder>
set -euo pipefail
USAGE="usage: tests/bench/run-once.sh <build folder>"
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "$USAGE"
  exit 0
fi
if [ $# -ne 1 ] || [ ! -d "$1/bench" ]; then
  echo "bench: expected a build folder with benchmarks (bench/ in it)" >&2
  echo "$USAGE" >&2
  exit 2
fi
BUILD="$(cd "$1" && pwd)"
PARALLEL="${BENCH_PARALLEL:-4}"

# program -> the cases it runs (a --benchmark_filter regular expression)
declare -A FILTER=(
  [bench_block_codecs]='^(EncodeBC1OneThread|TexBudgetPass)'
  [bench_bundles]='^(BM_SealCheck|BM_Sha256sum|BM_UnpackZip|BM_Bsdtar)'
  [bench_clouds]='^(BM_CloudV2Pool/4|BM_CloudVolumePool/threads:4/dome:0)'
  [bench_download]='^BM_Download2000x64KiB_Plain'
  [bench_geometry]='^BM_(Transform_Vec|TransformNormals|ConvexHullXZ|BallFrom)$'
  [bench_gpu_draws]='^EngineDraws'
  [bench_image]='^(HalveLinear|HalveCatmullRom|SRGBToFloat4|FullMipChain|PillowHalveBicubic)'
  [bench_patch]='^BM_FreshInstallSmallFiles'
  [bench_physics]='^BM_Step'
  [bench_terrain]='^(HeightmapBuild|FaceCombos|BM_Simplify/1|BM_SimplifyMeshoptimizer/1)'
  [bench_world]='^BM_(Generate64/12|CacheLoad64|CacheBytes64|UpdateSettled/17)'
)
# program -> its data divided by this (the benchmarks' IVN_BENCH_SCALE)
declare -A SCALE=(
  [bench_bundles]=32
  [bench_patch]=64
)

programs=()
for p in "$BUILD"/bench/bench_*; do
  [ -f "$p" ] && [ -x "$p" ] && programs+=("$p")
done
[ "${#programs[@]}" -gt 0 ] || { echo "bench: no benchmark programs in $BUILD/bench" >&2; exit 1; }

LOGS="$BUILD/bench-once"
mkdir -p "$LOGS"
run() {  # one program: its output into its log, its exit status beside it
  local name filter status=0 start=$SECONDS
  name="$(basename "$1")"
  filter="${FILTER[$name]:-.}"
  (cd "$BUILD" && OV_NO_MSG_BOX=1 IVN_BENCH_SCALE="${SCALE[$name]:-1}" timeout 300 "$1" --benchmark_min_time=0.001 --benchmark_repetitions=1 \
    --benchmark_filter="$filter") >"$LOGS/$name.log" 2>&1 || status=$?
  echo "$status" >"$LOGS/$name.status"
  echo "$((SECONDS - start))" >"$LOGS/$name.time"
}

rm -f "$LOGS"/*.status
running=0
for p in "${programs[@]}"; do
  run "$p" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
failed=0
for p in "${programs[@]}"; do
  if [ "$(cat "$LOGS/$(basename "$p").status" 2>/dev/null)" != 0 ]; then
    echo "== bench: $(basename "$p") failed ($LOGS/$(basename "$p").log):"
    tail -n 30 "$LOGS/$(basename "$p").log"
    failed=1
  fi
done
[ "$failed" = 0 ] || exit 1
slowest=$(for p in "${programs[@]}"; do n=$(basename "$p"); echo "$(cat "$LOGS/$n.time") $n"; done | sort -rn | head -n 1)
echo "bench: ${#programs[@]} benchmark programs ran once (the longest: ${slowest#* }, ${slowest%% *} s)"
