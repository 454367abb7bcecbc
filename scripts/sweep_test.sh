#!/usr/bin/env bash
# Tests scripts/sweep.sh on both engines, with the bracket as the scene:
#   1. tables the sweep refuses, each with its reason;
#   2. a sweep of nine rows, one of them refused by the program, on GNU
#      parallel: the failure recorded with its message while the others go
#      on, facets and volumes as the program itself counted them, a picture
#      per row; a resumed sweep runs only the rows with no result or with
#      changed values, --retry-failed only the failed row; a row over the time
#      limit is recorded as such;
#   3. a real one-node Slurm (scripts/one_node_slurm.sh) runs the same table
#      as a job array: the same summary as GNU parallel's but for wall times,
#      then resume and --retry-failed there; the daemons are stopped by their
#      process ids on every path, and checked gone.
# Usage: sweep_test.sh [BUILD_DIR] (default build/, with the examples built).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
tmp=$(mktemp -d)
slurm=$tmp/slurm
cleanup() {
  "$root/scripts/one_node_slurm.sh" stop "$slurm" || true
  rm -rf "$tmp"
}
trap cleanup EXIT
sweep=$root/scripts/sweep.sh

fail() {
  echo "sweep test: $*" >&2
  exit 1
}

# sweep <log> <expected status> <sweep.sh arguments...>
sweep() {
  local log=$1 expected=$2 status=0
  shift 2
  "$sweep" "$@" --build "$build" >"$log" 2>&1 || status=$?
  ((status == expected)) || { cat "$log" >&2; fail "sweep.sh $* ended with $status, expected $expected"; }
}

# ran <log>: the rows a sweep ran, as "001 004 ...".
ran() {
  sed -nE 's/^row ([0-9]+) .*/\1/p' "$1" | sort | tr '\n' ' ' | sed 's/ $//'
}

# without_seconds <summary.csv>: the summary but for the wall-time column.
without_seconds() {
  local seconds
  seconds=$(head -n 1 "$1" | tr ',' '\n' | grep -nx seconds | cut -d: -f1)
  awk -F, -v OFS=, -v k="$seconds" '{ $k = ""; print }' "$1"
}

echo "-- tables the sweep refuses"
while IFS='|' read -r table reason; do
  printf '%b' "$table" >"$tmp/bad.csv"
  sweep "$tmp/bad.log" 2 "$tmp/bad.csv" --out "$tmp/bad"
  grep -q -- "$reason" "$tmp/bad.log" || { cat "$tmp/bad.log" >&2; fail "refused '$table' without saying '$reason'"; }
  [[ ! -e $tmp/bad/001 ]] || fail "refused '$table' after running a row"
done <<'EOF'
|is empty
hole,dome\n|has a header and no row
hole,dome\n0.2\n|row 1 has 1 values for 2 columns
hole,dome\n0.2,0.4,45\n|row 1 has 3 values for 2 columns
hole\n"0.2"\n|quotes are not read
hole,hole\n0.2,0.3\n|appears twice
hole,status\n0.2,0\n|a name the sweep uses itself
--hole\n0.2\n|is not an option name
EOF
printf 'hole\n0.2\n' >"$tmp/bad.csv"
for option in "--engine pbs" "--jobs 0" "--time-limit 1.5" "--measure ../x.stl"; do
  # shellcheck disable=SC2086
  sweep "$tmp/bad.log" 2 "$tmp/bad.csv" --out "$tmp/bad" $option
done
"$sweep" --help >"$tmp/help.log" 2>&1 || fail "sweep.sh --help failed: $(cat "$tmp/help.log")"
grep -q -- '--retry-failed  *run the failed rows again too' "$tmp/help.log" || fail "sweep.sh --help: $(cat "$tmp/help.log")"
echo "   8 tables and 4 options refused with their reasons, no row run; --help"

# Nine scenes; the third's hole is larger than the bracket takes.
cat >"$tmp/brackets.csv" <<'EOF'
hole,dome,turn
0.2,0.4,0
0.3,0.5,30
0.7,0.5,0
0.4,,45
0.5,0.6,-20
0.25,0.45,10
0.35,0.55,60
0.45,0.3,90
0.55,0.65,15
EOF
rows=9 failing=003

# check_sweep <folder>: the failing row recorded with the program's message,
# every other row with the facets and volume the program itself printed, its
# files and its picture.
check_sweep() {
  local out=$1 summary=$1/summary.csv
  [[ $(wc -l <"$summary") == $((rows + 1)) ]] || fail "$summary: $(wc -l <"$summary") lines for $rows rows"
  [[ $(head -n 1 "$summary") == row,hole,dome,turn,status,seconds,facets,volume,message ]] ||
    fail "$summary: header $(head -n 1 "$summary")"
  local row hole dome turn status seconds facets volume message
  while IFS=, read -r row hole dome turn status seconds facets volume message; do
    local folder
    folder=$out/$(printf '%03d' "$row")
    [[ $(sed -n "$((row + 1))p" "$tmp/brackets.csv") == "$hole,$dome,$turn" ]] || fail "$summary: row $row has $hole,$dome,$turn"
    [[ $seconds =~ ^[0-9]+\.[0-9][0-9]$ ]] || fail "$summary: row $row took '$seconds' s"
    if [[ $(printf '%03d' "$row") == "$failing" ]]; then
      [[ $status == 1 && -z $facets && -z $volume ]] || fail "$summary: failing row $row: status $status, $facets facets, volume $volume"
      [[ $message == '"bracket: --hole needs a number between 0 and 0.6, not ""0.7"""' ]] ||
        fail "$summary: failing row $row: message $message"
      continue
    fi
    [[ $status == 0 && -z $message ]] || fail "$summary: row $row: status $status, message $message"
    grep -qx "triangles: $facets" "$folder/log" || fail "$summary: row $row: $facets facets, its log says $(grep '^triangles' "$folder/log")"
    grep -q "^enclosed volume: $(printf '%.4f' "$volume") " "$folder/log" ||
      fail "$summary: row $row: volume $volume, its log says $(grep '^enclosed' "$folder/log")"
    [[ -s $folder/bracket.stl && -s $folder/bracket_contact.stl ]] || fail "row $row: STL files missing in $folder"
    if command -v Xvfb >/dev/null; then
      [[ $(head -c 8 "$folder/scene.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "row $row: no PNG picture"
    fi
  done < <(tail -n +2 "$summary")
  [[ $(tail -n 1 "$out/summary.md") == "| 9 | 0.55 | 0.65 | 15 | 0 | "* ]] || fail "$out/summary.md: last line $(tail -n 1 "$out/summary.md")"
  grep -qF '| 3 | 0.7 | 0.5 | 0 | 1 | ' "$out/summary.md" || fail "$out/summary.md: no failing row 3"
}

echo "-- GNU parallel"
par=$tmp/parallel
sweep "$tmp/par.log" 1 "$tmp/brackets.csv" --out "$par" --jobs 2
check_sweep "$par"
[[ $(ran "$tmp/par.log") == "001 002 003 004 005 006 007 008 009" ]] || fail "the sweep ran rows $(ran "$tmp/par.log")"
grep -q '^-- 8 of 9 rows succeeded, 1 failed' "$tmp/par.log" || fail "no count of failures: $(tail -n 3 "$tmp/par.log")"
echo "   9 rows, row 3 failed with the program's message, the others measured as their programs counted"
cp "$par/summary.csv" "$tmp/first.csv"
# A row whose folder is gone, one cut short before its result: those two again, nothing else.
rm -rf "$par/002"
rm "$par/006/result.csv"
sweep "$tmp/resume.log" 1 "$tmp/brackets.csv" --out "$par" --jobs 2
[[ $(ran "$tmp/resume.log") == "002 006" ]] || fail "the resumed sweep ran rows '$(ran "$tmp/resume.log")', not 002 006"
diff <(without_seconds "$tmp/first.csv") <(without_seconds "$par/summary.csv") >&2 || fail "the resumed summary differs"
check_sweep "$par"
# A row whose values changed runs again; the others keep their results.
sed -i '9s/^0.45,0.3,90$/0.45,0.3,80/' "$tmp/brackets.csv"
sweep "$tmp/changed.log" 1 "$tmp/brackets.csv" --out "$par" --jobs 2
[[ $(ran "$tmp/changed.log") == "008" ]] || fail "after a changed value the sweep ran rows '$(ran "$tmp/changed.log")', not 008"
check_sweep "$par"
sweep "$tmp/retry.log" 1 "$tmp/brackets.csv" --out "$par" --jobs 2 --retry-failed
[[ $(ran "$tmp/retry.log") == "$failing" ]] || fail "--retry-failed ran rows '$(ran "$tmp/retry.log")', not $failing"
check_sweep "$par"
echo "   resumed: only the 2 rows without a result, then the 1 changed row; --retry-failed: only row 3"

# Too fine a mesh for the time limit, then a quick row: recorded, and the sweep goes on.
printf 'size,hole\n0.007,\n,0.3\n' >"$tmp/slow.csv"
sweep "$tmp/slow.log" 1 "$tmp/slow.csv" --out "$tmp/slow" --jobs 1 --time-limit 3 --no-pictures
grep -q '^1,0.007,,124,[0-9.]*,,,"time limit of 3 s reached"$' "$tmp/slow/summary.csv" ||
  fail "no time limit recorded: $(cat "$tmp/slow/summary.csv")"
grep -q '^2,,0.3,0,[0-9.]*,[0-9]*,[0-9.]*,$' "$tmp/slow/summary.csv" || fail "the row after the time limit: $(cat "$tmp/slow/summary.csv")"
[[ ! -e $tmp/slow/002/scene.png ]] || fail "--no-pictures drew a picture"
echo "   a row over its time limit recorded as such, the next row run"

# A folder holding a sweep of other columns is not mixed with this one.
sweep "$tmp/other.log" 2 "$tmp/slow.csv" --out "$par"
grep -q "holds a sweep with the columns hole,dome,turn" "$tmp/other.log" || fail "a sweep of other columns into $par: $(cat "$tmp/other.log")"

# Another scene program and the file it measures: the two-materials block's insert.
printf 'radius,depth\n0.25,0.9\n0.5,0.6\n' >"$tmp/insert.csv"
sweep "$tmp/insert.log" 0 "$tmp/insert.csv" --out "$tmp/insert" --program "$build/examples/two_materials" \
  --measure insert.stl --no-pictures
while IFS=, read -r row _ _ _ _ facets volume _; do
  log=$tmp/insert/$(printf '%03d' "$row")/log
  grep -q "^insert.stl: $facets triangles" "$log" || fail "insert row $row: $facets facets, its log says $(grep '^insert.stl' "$log")"
  grep -A2 '^insert.stl' "$log" | grep -q "enclosed volume: $(printf '%.5f' "$volume")," ||
    fail "insert row $row: volume $volume, its log says $(grep -A2 '^insert.stl' "$log")"
done < <(tail -n +2 "$tmp/insert/summary.csv")
echo "   another program (two_materials, measuring insert.stl): facets and volumes as it counted them"

echo "-- Slurm: one node on this machine"
slurm_started=$EPOCHREALTIME
started=$EPOCHREALTIME
"$root/scripts/one_node_slurm.sh" start "$slurm" >"$tmp/slurm_start.log" 2>&1 || { cat "$tmp/slurm_start.log" >&2; fail "Slurm did not start"; }
export SLURM_CONF=$slurm/slurm.conf
echo "   up in $(awk -v s="$started" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }') s: $(sinfo -h -o '%P %D node(s) %c CPUs %T')"
sed -i '9s/^0.45,0.3,80$/0.45,0.3,90/' "$tmp/brackets.csv"
on_slurm=$tmp/on_slurm
started=$EPOCHREALTIME
sweep "$tmp/slurm.log" 1 "$tmp/brackets.csv" --out "$on_slurm" --jobs 2 --engine slurm
grep -q '^-- Slurm job array [0-9]* submitted' "$tmp/slurm.log" || fail "no job array: $(cat "$tmp/slurm.log")"
echo "   9 rows as a job array of at most 2 tasks at once in $(awk -v s="$started" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }') s"
check_sweep "$on_slurm"
diff <(without_seconds "$tmp/first.csv") <(without_seconds "$on_slurm/summary.csv") >&2 ||
  fail "Slurm's summary differs from GNU parallel's (< parallel, > Slurm)"
echo "   the same summary as GNU parallel's: rows, statuses, facets, volumes, message"
rm "$on_slurm/004/result.csv"
sweep "$tmp/slurm_resume.log" 1 "$tmp/brackets.csv" --out "$on_slurm" --jobs 2 --engine slurm
grep -q "^-- sweep .*: 9 rows, 1 to run on slurm" "$tmp/slurm_resume.log" || fail "resumed on Slurm: $(cat "$tmp/slurm_resume.log")"
[[ -f $on_slurm/004/result.csv ]] || fail "resumed on Slurm: row 4 has no result"
sweep "$tmp/slurm_retry.log" 1 "$tmp/brackets.csv" --out "$on_slurm" --jobs 2 --engine slurm --retry-failed
grep -q "^-- sweep .*: 9 rows, 1 to run on slurm" "$tmp/slurm_retry.log" || fail "--retry-failed on Slurm: $(cat "$tmp/slurm_retry.log")"
grep -q "^row $failing .*FAILED" "$on_slurm/slurm/3.out" || fail "--retry-failed on Slurm did not run row 3: $(cat "$on_slurm/slurm/3.out")"
diff <(without_seconds "$tmp/first.csv") <(without_seconds "$on_slurm/summary.csv") >&2 || fail "Slurm's summary differs after resuming"
echo "   resumed: only row 4; --retry-failed: only row 3; the summary unchanged"

pids=$(cut -d" " -f1 "$slurm/pids")
"$root/scripts/one_node_slurm.sh" stop "$slurm"
for pid in $pids; do
  ! kill -0 "$pid" 2>/dev/null || fail "Slurm's daemon $pid still runs after stop"
done
echo "   munged, slurmctld and slurmd (${pids//$'\n'/ }) stopped"
echo "Sweep tests passed in $((SECONDS)) s, $(awk -v s="$slurm_started" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.0f", e - s }') s of them on Slurm."
