#!/usr/bin/env bash
# Uses brix as its users do, outside the source tree:
#   1. builds build-pkg/ (no tests), installs it into a temporary prefix and
#      checks the installed files: the expected set, sonames, no trace of the
#      source or build tree, RUNPATH only relative to $ORIGIN;
#   2. builds and runs, each from a copy of tests/consumer/ in a temporary
#      directory: (a) box.c as C through pkg-config, with a run path, and
#      again calling gmsh too (gmsh's flags added), found through
#      LD_LIBRARY_PATH; (b) box.c as C++ through find_package(brix), setting
#      no language standard, and as C; (c) box.c calling gmsh in a C project
#      that adds the repository with add_subdirectory, links gmsh::gmsh and
#      must get none of brix's tests; each writes a box's STL file, which is
#      checked;
#   3. makes the Debian packages, checks them with lintian and a simulated
#      apt-get install, unpacks them with dpkg -x and checks their fields and
#      contents, then builds (b) against the unpacked files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-pkg
jobs=$(nproc)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
version=$(sed -nE 's/^project\([^ ]+ VERSION ([0-9]+\.[0-9]+\.[0-9]+) .*/\1/p' "$root/CMakeLists.txt")
[[ -n $version ]] || { echo "no project version in CMakeLists.txt" >&2; exit 1; }

fail() { echo "consumer test: $*" >&2; exit 1; }

# run <log> <command...>: runs quietly, shows the log on failure.
run() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

# run_box <program> <stl-prefix> [<line>]: runs a consumer program with an
# empty HOME and checks its version line, the STL file of the box 1 x 2 x 3 it
# writes and, when given, a line it must print.
run_box() {
  local program=$1 stl=$2.stl
  "$root/scripts/empty_home.sh" "$program" "$2" >"$tmp/box.log" 2>&1 || { cat "$tmp/box.log" >&2; fail "$program failed"; }
  grep -qx "brix $version vesk $version" "$tmp/box.log" ||
    fail "$program: version line '$(grep '^brix ' "$tmp/box.log")', expected $version"
  [[ -z ${3:-} ]] || grep -qx "$3" "$tmp/box.log" || { cat "$tmp/box.log" >&2; fail "$program did not print '$3'"; }
  [[ -s $stl ]] || fail "$stl missing or empty"
  [[ $(head -c 5 "$stl") == solid ]] || fail "$stl does not start with 'solid'"
  tail -n 1 "$stl" | grep -q '^endsolid' || fail "$stl does not end with 'endsolid'"
  local facets
  facets=$(grep -c '^ *facet normal' "$stl" || true)
  # Six faces of at least two triangles each.
  ((facets >= 12)) || fail "$stl has $facets facets"
  local bounds
  bounds=$(awk '$1 == "vertex" { for(i = 2; i <= 4; ++i) { if(!(i in lo) || $i < lo[i]) lo[i] = $i; if(!(i in hi) || $i > hi[i]) hi[i] = $i } }
                END { printf "%g %g %g %g %g %g", lo[2], lo[3], lo[4], hi[2], hi[3], hi[4] }' "$stl")
  [[ $bounds == "0 0 0 1 2 3" ]] || fail "$stl spans $bounds, expected the box 0 0 0 1 2 3"
  echo "  $program: $(basename "$stl"), $facets facets, box $bounds"
}

# check_no_tree <dir>: no file under dir names the source tree (which holds
# build-pkg/) and every RUNPATH entry is relative to $ORIGIN.
check_no_tree() {
  local named
  named=$(grep -rl --binary-files=text -F "$root" "$1" || true)
  [[ -z $named ]] || fail "files naming $root: $named"
  local f path
  while IFS= read -r f; do
    file -b "$f" | grep -q '^ELF' || continue
    grep -q '(RPATH)' <<<"$(readelf -d "$f")" && fail "$f has an RPATH"
    for path in $(readelf -d "$f" | sed -nE 's/.*\(RUNPATH\).*\[(.*)\]/\1/p' | tr ':' ' '); do
      [[ $path == '$ORIGIN'* ]] || fail "$f: RUNPATH entry $path"
    done
  done < <(find "$1" -type f)
}

# check_files <dir> <expected list>: the regular files and links under dir, exactly.
check_files() {
  diff <(cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) <(echo "$2" | sort) ||
    fail "unexpected file set under $1 (< found, > expected)"
}

echo "-- build and install into a temporary prefix"
run "$tmp/configure.log" cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DBRIX_WERROR=ON -DBRIX_SANITIZE= \
  -DBRIX_BUILD_TESTS=OFF -DBRIX_BUILD_BENCH=OFF -DBRIX_BUILD_EXAMPLES=OFF
run "$tmp/build.log" cmake --build "$build" -j"$jobs"
prefix=$tmp/prefix
run "$tmp/install.log" cmake --install "$build" --prefix "$prefix"
libdir=$(cd "$prefix" && dirname "$(find . -name libbrix.so)" | sed 's|^\./||')
cmakefiles=$(cd "$prefix/$libdir/cmake/brix" && ls brixTargets-*.cmake)
headers=$(cd "$root/support" && ls vesk/*)
vesk_files=$(echo "$libdir/libvesk.so.${version%%.*}"; echo "$libdir/libvesk.so.$version")
brix_files=$(echo "$libdir/libbrix.so.${version%%.*}"; echo "$libdir/libbrix.so.$version")
dev_files=$(echo include/brix.h; echo include/brix.hpp; echo "$headers" | sed 's|^|include/|'
  for l in brix vesk; do echo "$libdir/lib$l.so"; echo "$libdir/pkgconfig/$l.pc"; done
  for f in brixConfig.cmake brixConfigVersion.cmake brixTargets.cmake $cmakefiles Findgmsh.cmake; do echo "$libdir/cmake/brix/$f"; done)
check_files "$prefix" "$(echo "$vesk_files"; echo "$brix_files"; echo "$dev_files"; echo bin/brix_test)"
check_no_tree "$prefix"
for l in brix vesk; do
  soname=$(readelf -d "$prefix/$libdir/lib$l.so.$version" | sed -nE 's/.*\(SONAME\).*\[(.*)\]/\1/p')
  [[ $soname == "lib$l.so.${version%%.*}" ]] || fail "lib$l: SONAME '$soname'"
done
# The installed program finds the installed libraries through its RUNPATH.
# (grep reads ldd's whole output: a grep -q that stops at the match would end ldd by
# SIGPIPE, which pipefail takes for a failure.)
grep -q "libbrix.so.0 => $prefix/bin/../$libdir/" <<<"$(ldd "$prefix/bin/brix_test")" || fail "brix_test does not load the installed libbrix"
"$root/scripts/empty_home.sh" "$prefix/bin/brix_test" >"$tmp/brix_test.log" 2>&1 || { cat "$tmp/brix_test.log"; fail "installed brix_test failed"; }
echo "  $(find "$prefix" \( -type f -o -type l \) | wc -l) files, sonames and RUNPATHs checked, installed brix_test ran"

cp -r "$root/tests/consumer" "$tmp/consumer"
cd "$tmp"

echo "-- (a) C through pkg-config"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[[ $(pkg-config --modversion brix) == "$version" ]] || fail "pkg-config brix version $(pkg-config --modversion brix)"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$tmp/consumer/box.c" $(pkg-config --cflags --libs brix) \
  -Wl,-rpath,"$prefix/$libdir" -o "$tmp/box_pkg_config"
run_box "$tmp/box_pkg_config" "$tmp/box_pkg_config"
# Calling gmsh too takes gmsh's own flags (Debian 12 has no gmsh.pc); with no
# run path the program finds the prefix's libraries through LD_LIBRARY_PATH only.
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -DBOX_CALLS_GMSH "$tmp/consumer/box.c" $(pkg-config --cflags --libs brix) \
  -lgmsh -o "$tmp/box_gmsh"
grep -q 'libbrix.so.0 => not found' <<<"$(ldd "$tmp/box_gmsh")" || fail "box_gmsh finds libbrix.so.0 without LD_LIBRARY_PATH"
LD_LIBRARY_PATH=$prefix/$libdir run_box "$tmp/box_gmsh" "$tmp/box_gmsh" "gmsh: volume 6"

echo "-- (b) C++ and C through find_package(brix 0.1), no language standard set"
# GCC 12 compiles C++17 unless told otherwise: brix::brix must bring C++20 itself.
# The README's C++ example comes along, copied out of the README as it stands.
mkdir "$tmp/snippet" "$tmp/snippet_run"
sed -n '/^\*\*From C++\.\*\*/,/^```$/p' "$root/README.md" | sed -n '/^```cpp$/,/^```$/p' | sed '1d;$d' >"$tmp/snippet/readme_snippet.inc"
[[ -s $tmp/snippet/readme_snippet.inc ]] || fail "no C++ example under the README's **From C++.**"
run "$tmp/b.log" cmake -S "$tmp/consumer/find_package" -B "$tmp/b" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_FLAGS="-Wall -Werror" \
  -DREADME_SNIPPET_DIR="$tmp/snippet"
run "$tmp/b-build.log" cmake --build "$tmp/b"
run_box "$tmp/b/box" "$tmp/box_find_package"
# Run where out/ does not exist: the example makes it.
(cd "$tmp/snippet_run" && "$root/scripts/empty_home.sh" "$tmp/b/readme_cpp") >"$tmp/readme_cpp.log" 2>&1 ||
  { cat "$tmp/readme_cpp.log" >&2; fail "the README's C++ example failed"; }
[[ $(head -c 5 "$tmp/snippet_run/out/part.stl") == solid ]] || fail "the README's C++ example wrote no out/part.stl"
echo "  the README's C++ example: out/part.stl, $(grep -c '^ *facet normal' "$tmp/snippet_run/out/part.stl") facets"
run "$tmp/b-c.log" cmake -S "$tmp/consumer/find_package" -B "$tmp/b-c" -DCMAKE_PREFIX_PATH="$prefix" -DBOX_LANGUAGE=C -DCMAKE_C_FLAGS="-Wall -Werror"
run "$tmp/b-c-build.log" cmake --build "$tmp/b-c"
run_box "$tmp/b-c/box" "$tmp/box_find_package_c"

echo "-- (c) C project with add_subdirectory"
run "$tmp/c.log" cmake -S "$tmp/consumer/subdirectory" -B "$tmp/c" -DBRIX_SOURCE_DIR="$root"
run "$tmp/c-build.log" cmake --build "$tmp/c" -j"$jobs"
run_box "$tmp/c/box" "$tmp/box_subdirectory" "gmsh: volume 6"
# Target names only: the Makefile generator also lists object files, as paths.
targets=$(cmake --build "$tmp/c" --target help | sed -nE 's/^\.\.\. ([^ /]+)( .*)?$/\1/p' | sort | tr '\n' ' ')
echo "  targets: $targets"
echo "$targets" | tr ' ' '\n' | grep -vx test | grep -Ei 'test|bench|bracket|gtest|benchmark' &&
  fail "brix added test-like targets to the parent project"
ctest --test-dir "$tmp/c" -N | grep -qx 'Total Tests: 1' || fail "brix added tests to the parent's ctest"
grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$tmp/c/CMakeCache.txt" || fail "brix set the parent's CMAKE_BUILD_TYPE"
grep -Eq '^(GTest_DIR|GTEST_|benchmark_DIR)' "$tmp/c/CMakeCache.txt" && fail "brix looked for GoogleTest or Google Benchmark"
echo "  parent project: its one test only, build type untouched, no GoogleTest or Google Benchmark"

echo "-- Debian packages"
run "$tmp/cpack.log" cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb"
vesk_deb=$tmp/deb/libvesk0_${version}_amd64.deb
brix_deb=$tmp/deb/libbrix0_${version}_amd64.deb
dev_deb=$tmp/deb/libbrix-dev_${version}_amd64.deb
for deb in "$vesk_deb" "$brix_deb" "$dev_deb"; do
  [[ -f $deb ]] || fail "no $(basename "$deb"): $(ls "$tmp/deb")"
  echo "  $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
done
# depends <deb> <dependency>...: each is in the package's Depends field, exactly.
depends() {
  local deb=$1 dep
  shift
  for dep in "$@"; do
    grep -qx -- "$dep" <<<"$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')" ||
      fail "$(basename "$deb") does not depend on $dep"
  done
}
depends "$vesk_deb" 'libc6 (>= [0-9.]*)' 'libstdc++6 (>= [0-9.]*)'
depends "$brix_deb" "libvesk0 (>= $version)" 'libgmsh4.8 (>= [0-9.a-z+~-]*)' 'libstdc++6 (>= [0-9.]*)' 'libc6 (>= [0-9.]*)'
depends "$dev_deb" "libbrix0 (= $version)" "libvesk0 (= $version)" libgmsh-dev
# A program built against this release runs with any later 0.x one.
for l in vesk brix; do
  deb=${l}_deb
  shlibs=$(dpkg-deb --ctrl-tarfile "${!deb}" | tar -xO ./shlibs)
  [[ $shlibs == "lib$l ${version%%.*} lib${l}0 (>= $version)" ]] || fail "lib${l}0's shlibs: '$shlibs'"
done
# Debian's rules: no error and no warning, but one. CPack writes postinst and
# postrm scripts calling ldconfig beside the packages' ldconfig trigger, and
# has no switch to leave them out; they are redundant, not wrong.
lintian --fail-on error,warning --suppress-tags maintscript-calls-ldconfig "$vesk_deb" "$brix_deb" "$dev_deb" \
  >"$tmp/lintian.log" 2>&1 || { cat "$tmp/lintian.log" >&2; fail "lintian refused the packages"; }
echo "  lintian: no errors, no warnings but maintscript-calls-ldconfig"
# The README's apt-get line, simulated: the three install together on this system.
apt-get install --simulate "$vesk_deb" "$brix_deb" "$dev_deb" >"$tmp/apt.log" 2>&1 || { cat "$tmp/apt.log" >&2; fail "apt-get cannot install the packages"; }
grep -q '^Conf libbrix-dev ' "$tmp/apt.log" || { cat "$tmp/apt.log" >&2; fail "apt-get would not set up libbrix-dev"; }
echo "  apt-get install --simulate: $(grep -c '^Conf ' "$tmp/apt.log") packages set up"
for part in vesk brix dev; do
  deb=${part}_deb files=${part}_files
  dpkg -x "${!deb}" "$tmp/$part"
  docs=$(dpkg-deb -f "${!deb}" Package | sed 's|.*|share/doc/&/copyright\nshare/doc/&/changelog.gz|')
  check_files "$tmp/$part" "$( (echo "${!files}"; echo "$docs") | sed 's|^|usr/|')"
  check_no_tree "$tmp/$part"
done
grep -qx 'prefix=/usr' "$tmp/dev/usr/$libdir/pkgconfig/brix.pc" || fail "brix.pc: prefix is not /usr"
cp -r "$tmp/vesk/." "$tmp/brix/." "$tmp/dev"
run "$tmp/b-deb.log" cmake -S "$tmp/consumer/find_package" -B "$tmp/b-deb" -DCMAKE_PREFIX_PATH="$tmp/dev/usr"
run "$tmp/b-deb-build.log" cmake --build "$tmp/b-deb"
LD_LIBRARY_PATH=$tmp/dev/usr/$libdir run_box "$tmp/b-deb/box" "$tmp/box_deb"
echo "Consumer tests passed."
