#!/usr/bin/env bash
# Many windowed starts of the built launcher at once, on a virtual display of
# its own with a window manager (Xvfb and twm), each quit by OV_AUTO_QUIT
# after its screenshot. A start passes when it ends by itself with status 0,
# wrote its screenshot and shut its GPU device down. A start still running after the
# time limit is a stall: its threads' stacks (gdb) and the end of its log are
# kept, then it is ended.
#   usage: tests/launcher/stress/windowed_starts.sh <build folder> [starts] [at once] [limit seconds]
#   (defaults: 50 starts, 8 at a time, 90 s each; SHARED_HOME=1: every start
#   with the same home folder and data root, as a player's starts have)
set -uo pipefail

if [ $# -lt 1 ] || [ $# -gt 4 ]; then
  echo "usage: $0 <build folder> [starts] [at once] [limit seconds]" >&2
  exit 2
fi
BUILD="$(cd "$1" && pwd)"
STARTS="${2:-50}" AT_ONCE="${3:-8}" LIMIT="${4:-90}"
LAUNCHER="$BUILD/launcher/core/launcher"
[ -x "$LAUNCHER" ] || { echo "$0: $LAUNCHER is missing: build the launcher target first" >&2; exit 2; }
for tool in Xvfb twm xwininfo; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/ivn-windowed-starts.XXXXXX")"
helpers=()
cleanup() {
  for pid in "${helpers[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

# The display: Xvfb names a free one on a pipe.
mkfifo "$WORK/display"
exec {displayfd}<>"$WORK/display"
Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
helpers+=($!)
read -r -t 30 number <&"$displayfd" || { echo "$0: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
printf 'RandomPlacement\nNoTitle\nTitleFont "fixed"\nResizeFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nIconManagerFont "fixed"\n' \
  >"$WORK/twmrc"
twm -display "$DISPLAY" -f "$WORK/twmrc" >/dev/null 2>&1 &
helpers+=($!)
for _ in $(seq 300); do
  xwininfo -display "$DISPLAY" -root -children 2>/dev/null | grep -q '^ *0x' && break
  sleep 0.1
done

# One start in its own folder: data root, logs, screenshot. Prints nothing;
# leaves "result" (pass, or what went wrong) in the folder.
one_start() {
  local run="$1" home="$1/home"
  [ "${SHARED_HOME:-0}" = 1 ] && home="$WORK/home"
  mkdir -p "$run" "$home"
  env -u WAYLAND_DISPLAY HOME="$home" IVN_MAC_DATA_ROOT="$home/data" IVN_MAC_LOG_DIR="$home/logs" \
    IVN_PATCH_ORIGIN="$run/no-origin" IVN_LAUNCHER_NO_BROWSER=1 OV_NO_MSG_BOX=1 OV_METAL_VALIDATION=1 \
    SDL_AUDIODRIVER=dummy OV_AUTO_QUIT="$run/frame.png" OV_AUTO_QUIT_FRAME=40 \
    "$LAUNCHER" --logfile="$run/launcher.txt" >"$run/stdout.txt" 2>"$run/stderr.txt" &
  local pid=$! waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((LIMIT * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    if command -v gdb >/dev/null; then
      gdb -p "$pid" -batch -ex "thread apply all bt" >"$run/stacks.txt" 2>&1
    else
      echo "gdb is not installed: no stacks" >"$run/stacks.txt"
    fi
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "stalled over ${LIMIT} s (stacks in stacks.txt)" >"$run/result"
    return
  fi
  wait "$pid"
  local status=$?
  if [ "$status" -ne 0 ]; then
    echo "ended with status $status" >"$run/result"
  elif [ ! -s "$run/frame.png" ]; then
    echo "no screenshot" >"$run/result"
  elif ! grep -q '^Metal shutdown: ' "$run/launcher.txt"; then
    echo "no GPU shutdown line" >"$run/result"
  else
    echo pass >"$run/result"
  fi
}

started=$(date +%s)
running=0
for i in $(seq "$STARTS"); do
  one_start "$WORK/run-$i" &
  running=$((running + 1))
  if [ "$running" -ge "$AT_ONCE" ]; then
    wait -n
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do wait -n; running=$((running - 1)); done

failed=0
for i in $(seq "$STARTS"); do
  run="$WORK/run-$i"
  result="$(cat "$run/result" 2>/dev/null || echo "no result")"
  [ "$result" = pass ] && continue
  failed=$((failed + 1))
  echo "== start $i: $result"
  tail -n 15 "$run/launcher.txt" 2>/dev/null | sed 's/^/    /'
  [ -f "$run/stacks.txt" ] && grep -E '^(Thread|#)' "$run/stacks.txt" | head -n 80 | sed 's/^/    /'
done
echo "windowed starts: $((STARTS - failed)) of $STARTS passed ($AT_ONCE at a time) in $(($(date +%s) - started)) s"
[ "$failed" = 0 ]
