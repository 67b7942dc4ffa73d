#!/usr/bin/env bash
# Builds Travik and starts it on the built-in demo instrument (an emulated
# tracer holding six tracks, the last a second walk of the second one's line),
# with its data in build/demo-home.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings are errors only in the test command: a compiler that warns where
# ours does not must not keep the program from starting. A build/ left with
# them on by the tests is reused as it is, and built again without them only
# if it fails.
if ! bash scripts/build.sh; then
  echo "Building again with compiler warnings allowed" >&2
  bash scripts/build.sh -DTRAVIK_WERROR=OFF
fi
mkdir -p build/demo-home
# The browser engine refuses to run as root with its sandbox on.
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
exec ./build/bin/travik --program-folder build/demo-home --hid-library build/bin/libTravikSim.so "$@"
