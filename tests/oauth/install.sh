#!/bin/sh
# Installs the OAuth test peer (oidc-provider, pinned by package-lock.json)
# for the sign-in tests:
#   tests/oauth/install.sh BUILD_DIR
# leaves it in BUILD_DIR/oauth-peer/, where the tests look by default
# (IVN_OAUTH_PEER_DIR overrides the folder). Needs node >= 18.12 and npm.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dest="${1:?usage: install.sh BUILD_DIR}/oauth-peer"
mkdir -p "$dest"
cp "$here/package.json" "$here/package-lock.json" "$here/provider.mjs" "$here/browser.py" "$dest/"
cd "$dest"
npm ci --no-audit --no-fund --loglevel=error
