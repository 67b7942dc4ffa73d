#!/usr/bin/env bash
# Builds everything and runs every test: the fuzz runs over track files and
# instrument replies first, then the QtTest programs through ctest (headless),
# the package checks, and last the same QtTest programs built with
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh -DTRAVIK_WERROR=ON

cmake -S . -B build-fuzz -G Ninja -DTRAVIK_FUZZ=ON -DTRAVIK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
fuzz() { # target, seed corpus
  mkdir -p "$corpus/$1"
  echo "fuzzing $1 for ${TRAVIK_FUZZ_SECONDS:-60} s"
  "./build-fuzz/bin/$1" -max_total_time="${TRAVIK_FUZZ_SECONDS:-60}" -max_len=16384 \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$corpus/$1" "$2" 2>&1 | tail -n 12
}
fuzz fuzz_track_file fuzz/corpus
fuzz fuzz_instrument_replies fuzz/corpus-replies

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
(cd build && ctest --output-on-failure --timeout 600)
bash scripts/test-package.sh

# The same tests with the sanitizers: a memory fault or undefined behaviour
# fails the run. Leaks are not checked: Qt and the browser engine keep
# allocations until exit on purpose. The browser engine also deletes some of
# its own objects with a size other than the one it allocated them with (all
# frames inside the engine's library), so that one check is off.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVIK_WERROR=ON -DTRAVIK_SANITIZE=ON
cmake --build build-asan
export ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure --timeout 900)
