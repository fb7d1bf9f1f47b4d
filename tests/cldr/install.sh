#!/bin/sh
# Installs the CLDR plural rules (cldr-core, pinned by package-lock.json) that
# test_i18n checks its plural categories against:
#   tests/cldr/install.sh BUILD_DIR
# leaves them in BUILD_DIR/cldr-core/node_modules/cldr-core/, where the test
# looks by default (IVN_CLDR_CORE_DIR overrides the folder). Needs npm.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dest="${1:?usage: install.sh BUILD_DIR}/cldr-core"
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --loglevel=error
