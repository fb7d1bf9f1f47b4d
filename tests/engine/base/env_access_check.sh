#!/usr/bin/env bash
# Fails, naming each place, when our code reads or writes the process
# environment itself: settings are read with EnvGet and set in tests with
# ScopedEnv (engine/base/env.h); what must reach the real environment (a
# variable a library reads itself, a child's exec) goes through
# tests/support/process_env.h, which writes only while no other thread runs.
# Usage: env_access_check.sh [SOURCE_ROOT]
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/../../.." && pwd)}"
cd "$root" || exit 2

# Paths (a trailing slash: a whole folder) that may call the C library directly.
allowed=(
  engine/base/env.cpp             # the env layer itself
  tests/support/process_env.h     # real writes, checked to run beside no other thread
  platform/application.cpp        # DISPLAY and WAYLAND_DISPLAY, read as SDL reads them
  platform/message_box.cpp        # the same, for the dialog helper
  platform/secret_store.cpp       # the session bus's variables, read as GIO reads them
  platform/preferred_languages.cpp  # the locale variables when the caller gives no reader
  launcher/apps/hand_over.cpp     # the hand-over marker, taken out before anything else runs
  rml/ tests/rml/                 # the interface library stands apart from the engine
  tests/servers/                  # child programs that record their own environment
)

is_allowed() {
  local path="$1" entry
  for entry in "${allowed[@]}"; do
    if [[ "$entry" == */ ]]; then
      [[ "$path" == "$entry"* ]] && return 0
    else
      [[ "$path" == "$entry" ]] && return 0
    fi
  done
  return 1
}

pattern='(^|[^A-Za-z0-9_])(getenv|secure_getenv|setenv|unsetenv|putenv|clearenv)[[:space:]]*\('
folders=()
for folder in engine launcher platform rml tools tests bench; do
  [[ -d "$folder" ]] && folders+=("$folder")
done
found=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  is_allowed "$file" && continue
  echo "$hit"
  found=1
done < <(grep -rnE --include='*.cpp' --include='*.cc' --include='*.c' --include='*.h' --include='*.hpp' \
           --include='*.mm' "$pattern" "${folders[@]}" 2>/dev/null)

if [[ $found -ne 0 ]]; then
  echo "environment access outside engine/base/env: read settings with OV::EnvGet, set them in tests with" \
       "OV::ScopedEnv, and write the real environment only through tests/support/process_env.h"
  exit 1
fi
echo "no environment access outside the env layer"
