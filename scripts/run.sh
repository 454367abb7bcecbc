#!/usr/bin/env bash
# The main job: builds the libraries and the example, which models a small
# bracket with every brix operation, meshes it, writes its STL files into out/
# and draws it into out/bracket.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DBRIX_SANITIZE= >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target bracket
cd "$root"
# gmsh draws in an X window: a virtual screen of its own when xvfb-run is
# there, so the picture is the same on every machine; else the user's display.
# Without either the example writes the STL files and says why there is no picture.
display=()
if command -v xvfb-run >/dev/null; then
  display=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
# gmsh's progress lines, and FLTK's complaint about a window property that a
# screen without a window manager lacks, are left out.
# gmsh reads option files from $HOME: an empty one makes the result the same everywhere.
"$root/scripts/empty_home.sh" "${display[@]}" "$root/build/examples/bracket" out --png out/bracket.png 2>&1 |
  grep -v -e '^Info' -e '^X_ChangeProperty: BadValue'
