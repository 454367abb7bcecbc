#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when missing.
set -euo pipefail

# pkg-config, dpkg-dev (dpkg-shlibdeps), file and lintian serve the consumer test and the Debian packages.
packages=(cmake make g++ gcc libgmsh-dev libgtest-dev libgmock-dev libbenchmark-dev admesh binutils pkg-config dpkg-dev file lintian)
# A virtual display for gmsh to draw the examples' pictures in, libpng to test them,
# GNU parallel, one engine of the sweeps.
packages+=(xvfb xauth libgl1-mesa-dri libpng-dev parallel)
# Slurm and munge: the other engine, on the one-node cluster that the sweep test starts.
packages+=(slurm-wlm munge)
# OCC's test harness, which writes the IGES file the import test reads (gmsh writes none).
packages+=(occt-draw)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
