#!/usr/bin/env bash
# Builds everything and runs every test, in three builds:
#   build/        the normal build, warnings as errors, plus the exported-symbol check
#   build-asan/   AddressSanitizer and UndefinedBehaviorSanitizer, the whole suite
#   build-tsan/   ThreadSanitizer, the support library's suites
#   build-pkg/    the libraries alone, installed, packaged as .deb files and
#                 used by programs outside the source tree (consumer_test.sh)
# Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
jobs=$(nproc)

# build <dir> <cmake options...>
build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/$dir" -DBRIX_WERROR=ON -DBRIX_BUILD_BENCH=ON -DBRIX_BUILD_EXAMPLES=ON "$@" >/dev/null
  cmake --build "$root/$dir" -j"$jobs"
}

echo "== normal build =="
build build -DBRIX_SANITIZE=
ctest --test-dir build --output-on-failure -j"$jobs"
"$root/scripts/check_exports.sh" build
"$root/scripts/sweep_test.sh" build   # sweeps on GNU parallel and on a one-node Slurm

echo "== install, packages and consumer programs =="
"$root/scripts/consumer_test.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
build build-asan -DBRIX_SANITIZE=address,undefined
# gmsh and OCC keep caches they never free; the suppressions name only their libraries.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer =="
build build-tsan -DBRIX_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L vesk

echo "All tests passed."
