#!/usr/bin/env bash
# The launcher's window left alone, beside the same window drawing every frame:
# the CPU share of one core each takes (user and system time of the process
# over a measured span after a warm-up), and how many frames each presented.
# The goal for the idle window is under 5% of a core. The page has no patch
# origin or network to reach, so it settles on its idle page at once.
#   usage: bench/idle_window_cpu.sh <build folder> [<seconds>=10]
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: bench/idle_window_cpu.sh <build folder> [<seconds>]" >&2
  exit 2
fi
BUILD="$(cd "$1" && pwd)"
SECONDS_MEASURED="${2:-10}"
BUNDLE="$BUILD/IVN.app/Contents/MacOS/launcher"
[ -x "$BUNDLE" ] || { echo "idle_window_cpu: $BUNDLE is missing: build ivn_app_bundle first" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ]; then
  command -v xvfb-run >/dev/null || { echo "idle_window_cpu: no DISPLAY and no xvfb-run" >&2; exit 2; }
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/ivn-idle-cpu.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
TICKS="$(getconf CLK_TCK)"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One run: the window for a warm-up of 4 s, then the measured span; prints
# "<label> cpu=<percent of a core> frames=<presented in the span>".
run() {
  local label="$1"
  shift
  local dir="$WORK/$label"
  mkdir -p "$dir/home" "$dir/origin" "$dir/install"
  env HOME="$dir/home" IVN_MAC_DATA_ROOT="$dir/home/data" IVN_MAC_LOG_DIR="$dir/home/logs" \
    IVN_PATCH_ORIGIN="$dir/origin" IVN_INSTALL_DIR="$dir/install" IVN_LAUNCHER_NO_BROWSER=1 \
    SDL_AUDIODRIVER=dummy OV_NO_MSG_BOX=1 "$@" "$BUNDLE" --logfile="$dir/log.txt" >"$dir/out.txt" 2>&1 &
  local pid=$!
  sleep 4
  local t0 f0 t1 f1
  t0="$(cpu_ticks "$pid")"
  f0="$(date +%s%N)"
  sleep "$SECONDS_MEASURED"
  t1="$(cpu_ticks "$pid")"
  f1="$(date +%s%N)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  local frames
  frames="$(sed -n 's/^METAL_PASSES .* frames=\([0-9]*\).*/\1/p' "$dir/log.txt" | tail -n 1)"
  awk -v t="$((t1 - t0))" -v hz="$TICKS" -v ns="$((f1 - f0))" -v label="$label" -v frames="${frames:-?}" \
    'BEGIN { printf "%-8s cpu=%.1f%% of a core  frames presented in the whole run=%s\n", label, 100 * t / hz / (ns / 1e9), frames }'
}

run idle
run active OV_DRAW_EVERY_FRAME=1
