#!/usr/bin/env bash
# Builds and runs every test, in four builds, each building only what it runs:
#   build/        the normal build, warnings as errors: every suite, the examples,
#                 the benchmarks (built so that they keep compiling, run on demand),
#                 the exported-symbol check and the sweeps
#   build-pkg/    the libraries alone, installed, packaged as .deb files and
#                 used by programs outside the source tree (consumer_test.sh)
#   build-asan/   AddressSanitizer and UndefinedBehaviorSanitizer at -O1: the
#                 whole suite with the examples it runs, no benchmarks
#   build-tsan/   ThreadSanitizer at -O1: the support library's suites alone
# Installs missing Debian packages first. Prints the time of each step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/setup.sh"
jobs=$(nproc)

# build <dir> <target> <cmake options...>: configures and builds <target> (all: everything configured).
build() {
  local dir=$1 target=$2
  shift 2
  cmake -S "$root" -B "$root/$dir" -DBRIX_WERROR=ON "$@" >/dev/null
  cmake --build "$root/$dir" -j"$jobs" --target "$target"
}

# step <title>: ends the step before (printing its time) and starts the next.
step_start=$SECONDS
step_title=
step() {
  [[ -z $step_title ]] || echo "-- $step_title: $((SECONDS - step_start)) s"
  step_start=$SECONDS step_title=$1
  [[ -z $1 ]] || echo "== $1 =="
}

step "normal build"
build build all -DBRIX_SANITIZE= -DBRIX_BUILD_BENCH=ON -DBRIX_BUILD_EXAMPLES=ON
ctest --test-dir build --output-on-failure -j"$jobs"
"$root/scripts/check_exports.sh" build
"$root/scripts/sweep_test.sh" build   # sweeps on GNU parallel and on a one-node Slurm

step "install, packages and consumer programs"
"$root/scripts/consumer_test.sh"

step "AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan all -DBRIX_SANITIZE=address,undefined -DBRIX_BUILD_BENCH=OFF -DBRIX_BUILD_EXAMPLES=ON
# gmsh and OCC keep caches they never free; the suppressions name only their libraries.
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "ThreadSanitizer"
build build-tsan vesk_tests -DBRIX_SANITIZE=thread -DBRIX_BUILD_BENCH=OFF -DBRIX_BUILD_EXAMPLES=OFF
TSAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1 ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L vesk

step ""
echo "All tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s."
