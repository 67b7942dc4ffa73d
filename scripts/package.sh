#!/usr/bin/env bash
# Builds everything, then the Debian package build/travik_<version>_amd64.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
rm -f travik_*.deb
cpack -G DEB
ls "$PWD"/travik_*.deb
