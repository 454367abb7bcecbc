#!/usr/bin/env bash
# The main job: builds the libraries and the example, which models a small
# bracket with every brix operation, meshes it and writes its STL files into out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DBRIX_SANITIZE= >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target bracket
# gmsh reads option files from $HOME: run with an empty one so the result is the same everywhere.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
cd "$root"
HOME=$home "$root/build/examples/bracket" out | grep -v '^Info'
