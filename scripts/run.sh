#!/usr/bin/env bash
# The main job: builds the libraries and runs the example program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DBRIX_SANITIZE= >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target model_lifecycle
# gmsh reads option files from $HOME: run with an empty one so the result is the same everywhere.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home "$root/build/examples/model_lifecycle"
