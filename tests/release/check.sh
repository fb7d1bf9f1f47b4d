#!/usr/bin/env bash
# What a release build (-DOV_TEST_HOOKS=OFF) must do, checked on the programs
# it built: `launcher patch` refuses an origin signed with a key made on the
# spot even when IVN_PATCH_PUBKEY_FILE names it (only the built-in key is
# trusted), and the launcher starts headless, draws its page offscreen and
# quits with status 0.
#   usage: tests/release/check.sh <release build folder>   (scripts/test: build-release)
set -euo pipefail

USAGE="usage: tests/release/check.sh <release build folder>"
if [ $# -eq 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; }; then
  echo "$USAGE"
  exit 0
fi
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "release check: expected one build folder" >&2
  echo "$USAGE" >&2
  exit 2
fi
BUILD="$(cd "$1" && pwd)"
RELEASE="$BUILD/tools/release/ivn-release"
LAUNCHER="$BUILD/launcher/core/launcher"
for program in "$RELEASE" "$LAUNCHER"; do
  [ -x "$program" ] || { echo "release check: $program is missing: build it first" >&2; exit 2; }
done
if grep -q '^OV_TEST_HOOKS:BOOL=ON' "$BUILD/CMakeCache.txt"; then
  echo "release check: $BUILD was configured with the test hooks on" >&2
  exit 2
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/ivn-release-check.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/game/Docs" "$WORK/home"
echo 'Ironvale release check' >"$WORK/game/Docs/readme.txt"
"$RELEASE" keygen "$WORK/throwaway.pem" "$WORK/throwaway.pub" >/dev/null
"$RELEASE" build "$WORK/game" "$WORK/origin" --key "$WORK/throwaway.pem" --version 1.0.0 --build 1 >/dev/null

ENV=(HOME="$WORK/home" IVN_MAC_DATA_ROOT="$WORK/home/data" IVN_MAC_LOG_DIR="$WORK/home/logs"
     IVN_LAUNCHER_NO_BROWSER=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null OV_NO_MSG_BOX=1)

# --- The throwaway key is not trusted ---
status=0
(cd "$WORK" && env "${ENV[@]}" IVN_PATCH_PUBKEY_FILE="$WORK/throwaway.pub" timeout 120 \
  "$LAUNCHER" patch origin install --headless) >"$WORK/patch.txt" 2>&1 || status=$?
if [ "$status" -ne 1 ] || ! grep -q 'launcher.patch.bad_signature' "$WORK/patch.txt"; then
  sed 's/^/    /' "$WORK/patch.txt" >&2
  echo "release check: launcher patch took an origin signed with a throwaway key (status $status)" >&2
  exit 1
fi
if [ -e "$WORK/install/Docs/readme.txt" ]; then
  echo "release check: the refused origin's files were installed" >&2
  exit 1
fi
echo "release check: launcher patch refuses an origin signed with a throwaway key (launcher.patch.bad_signature)"

# --- A headless start that quits by itself ---
status=0
env "${ENV[@]}" OV_AUTO_QUIT="$WORK/shot.png" OV_AUTO_QUIT_FRAME=30 timeout 120 \
  "$LAUNCHER" --headless --logfile="$WORK/launcher.txt" >"$WORK/start.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] || [ ! -s "$WORK/shot.png" ]; then
  tail -n 20 "$WORK/launcher.txt" 2>/dev/null | sed 's/^/    /' >&2
  echo "release check: the headless start failed (status $status)" >&2
  exit 1
fi
echo "release check: the launcher started headless, drew its page and quit with status 0"
