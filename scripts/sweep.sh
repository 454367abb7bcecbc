#!/usr/bin/env bash
# Runs a parameter sweep: every row of a CSV table is one scene, one process.
#
#   sweep.sh TABLE.csv [--engine parallel|slurm] [--jobs N] [--time-limit S]
#            [--retry-failed] [--no-pictures] [--out FOLDER] [--build DIR]
#            [--program PATH] [--measure FILE]
#
# TABLE.csv: a header row naming the scene program's options (hole,dome,...),
# then one row of values per scene; an empty value leaves that option to the
# program's default. The sweep folder (default out/<table's name>/) gets a
# copy of the table, one folder per row (001/, 002/, ...: STL files,
# scene.png, log, result.csv) and summary.csv with summary.md.
#
#   --engine       parallel: GNU parallel on this machine, or on more through
#                  parallel's own ssh logins given in $PARALLEL (default);
#                  slurm: one job array (sbatch --array), waited for
#   --jobs N       at most N rows at once (default: this machine's cores)
#   --time-limit S a row still running after S seconds is stopped and
#                  recorded as such (default 600)
#   --retry-failed run the failed rows again too
#   --no-pictures  no scene.png (by default each row draws on an Xvfb of its own)
#   --out FOLDER   the sweep folder
#   --build DIR    where the bracket and stl_measure are built (default build/,
#                  built there when missing)
#   --program PATH another scene program: it takes the row's folder first,
#                  then "--<column> <value>" for each value and --png FILE
#   --measure FILE the STL file of the row's folder whose facets and enclosed
#                  volume the summary gives (default bracket.stl)
#
# Every row runs through scripts/sweep_row.sh on either engine. A row that
# already has a result for the same values is not run again. Exit status: 0
# when every row succeeded, 1 when a row failed or has no result (the summary
# says which), 2 for a table or an option it refuses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# usage [status]: the comment above, on stdout for --help, else on stderr.
usage() {
  local text
  text=$(sed -n '2,/^set /p' "$0" | sed -n 's/^# \{0,1\}//p')
  if [[ ${1:-2} == 0 ]]; then echo "$text"; else echo "$text" >&2; fi
  exit "${1:-2}"
}
refuse() {
  echo "sweep.sh: $*" >&2
  exit 2
}

table='' engine=parallel jobs=$(nproc) time_limit=600 retry_failed=0 pictures=1
out='' build=$root/build program='' measure=bracket.stl
while (($#)); do
  case $1 in
    --engine | --jobs | --time-limit | --out | --build | --program | --measure)
      (($# >= 2)) || refuse "$1 needs a value"
      case $1 in
        --engine) engine=$2 ;;
        --jobs) jobs=$2 ;;
        --time-limit) time_limit=$2 ;;
        --out) out=$2 ;;
        --build) build=$2 ;;
        --program) program=$2 ;;
        --measure) measure=$2 ;;
      esac
      shift 2
      ;;
    --retry-failed) retry_failed=1; shift ;;
    --no-pictures) pictures=0; shift ;;
    -h | --help) usage 0 ;;
    -*) refuse "unknown option $1" ;;
    *) [[ -z $table ]] || usage; table=$1; shift ;;
  esac
done
[[ -n $table ]] || usage
[[ $engine == parallel || $engine == slurm ]] || refuse "--engine is parallel or slurm, not '$engine'"
[[ $jobs =~ ^[1-9][0-9]*$ ]] || refuse "--jobs needs a whole number from 1, not '$jobs'"
[[ $time_limit =~ ^[1-9][0-9]*$ ]] || refuse "--time-limit needs whole seconds from 1, not '$time_limit'"
[[ -f $table ]] || refuse "no table $table"
[[ $measure != */* && -n $measure ]] || refuse "--measure names a file in the row's folder, not '$measure'"

# ---- The table ----------------------------------------------------------------
# Read as plain CSV: no quoting, spaces and Windows line ends dropped, blank
# lines skipped; the parameters go to the program as they are written.
normal=$(tr -d '\r \t' <"$table" | grep -v '^$' || true)
header=$(head -n 1 <<<"$normal")
[[ -n $header ]] || refuse "$table is empty"
IFS=, read -r -a columns <<<"$header,"
declare -A seen=()
for c in "${columns[@]}"; do
  [[ $c =~ ^[A-Za-z][A-Za-z0-9_-]*$ ]] || refuse "$table: column '$c' is not an option name (letters, digits, - and _)"
  case $c in row | status | seconds | facets | volume | message | png)
    refuse "$table: column '$c' is a name the sweep uses itself" ;;
  esac
  [[ -z ${seen[$c]:-} ]] || refuse "$table: column '$c' appears twice"
  seen[$c]=1
done
rows=$(($(wc -l <<<"$normal") - 1))
((rows > 0)) || refuse "$table has a header and no row"
n=0
while IFS= read -r line; do
  ((++n))
  [[ $line != *\"* ]] || refuse "$table: row $n: quotes are not read; write plain values"
  IFS=, read -r -a values <<<"$line,"
  ((${#values[@]} == ${#columns[@]})) ||
    refuse "$table: row $n has ${#values[@]} values for ${#columns[@]} columns"
done < <(tail -n +2 <<<"$normal")

# ---- The tools ------------------------------------------------------------------
program=${program:-$build/examples/bracket}
stl_measure=$build/examples/stl_measure
if [[ ! -x $program || ! -x $stl_measure ]] && [[ $program == "$build/examples/bracket" ]]; then
  echo "-- building the scene program and stl_measure in $build"
  [[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -DBRIX_SANITIZE= >/dev/null
  cmake --build "$build" -j"$(nproc)" --target bracket stl_measure >/dev/null
fi
[[ -x $program ]] || refuse "no scene program $program"
[[ -x $stl_measure ]] || refuse "no $stl_measure: build it with cmake --build $build --target stl_measure"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
stl_measure=$(cd "$(dirname "$stl_measure")" && pwd)/$(basename "$stl_measure")

# ---- The sweep folder -------------------------------------------------------------
name=$(basename "$table" .csv)
out=${out:-$root/out/$name}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [[ -f $out/table.csv ]] && [[ $(head -n 1 "$out/table.csv") != "$header" ]]; then
  refuse "$out holds a sweep with the columns $(head -n 1 "$out/table.csv"), not $header: give another --out or remove it"
fi
echo "$normal" >"$out/table.tmp" && mv "$out/table.tmp" "$out/table.csv"
{
  printf 'program=%q\n' "$program"
  printf 'measure=%q\n' "$measure"
  printf 'stl_measure=%q\n' "$stl_measure"
  printf 'time_limit=%q\n' "$time_limit"
  printf 'pictures=%q\n' "$pictures"
} >"$out/settings"

# row_result <row>: the row's recorded status for the table's parameters as
# they are now; empty when it has none (never run, cut short, or run with
# other values).
row_result() {
  local file line
  file=$out/$(printf '%03d' "$1")/result.csv
  [[ -f $file ]] || return 0
  line=$(sed -n "$(($1 + 1))p" "$out/table.csv")
  local recorded rest
  recorded=$(<"$file")
  rest=${recorded#"$1,$line,"}
  [[ $rest != "$recorded" ]] || return 0
  echo "${rest%%,*}"
}

todo=()
for ((r = 1; r <= rows; ++r)); do
  status=$(row_result "$r")
  if [[ -z $status ]] || { ((retry_failed)) && [[ $status != 0 ]]; }; then todo+=("$r"); fi
done
echo "-- sweep $name: $rows rows, ${#todo[@]} to run on $engine (at most $jobs at once), into $out"

# ---- The engines ------------------------------------------------------------------
row_script=$root/scripts/sweep_row.sh

run_parallel() {
  # GNU parallel adds what $PARALLEL holds (e.g. -S for other hosts over ssh).
  parallel --will-cite --jobs "$jobs" --halt never "$row_script" "$out" ::: "${todo[@]}" || true
}

# "1,2,3,5,7,8" written as "1-3,5,7-8".
ranges() {
  local list='' first='' last='' r
  for r in "$@" ''; do
    if [[ -n $r && -n $last ]] && ((r == last + 1)); then last=$r; continue; fi
    [[ -z $first ]] || list+=${list:+,}$([[ $first == "$last" ]] && echo "$first" || echo "$first-$last")
    first=$r last=$r
  done
  echo "$list"
}

run_slurm() {
  command -v sbatch >/dev/null || refuse "no sbatch: the slurm engine runs where Slurm's clients are"
  mkdir -p "$out/slurm"
  # Slurm's own limit a little above the row's, so that the row records its own.
  local minutes=$(((time_limit + 59) / 60 + 1)) job
  job=$(sbatch --parsable --job-name="sweep-$name" --array="$(ranges "${todo[@]}")%$jobs" \
    --ntasks=1 --cpus-per-task=1 --time="$minutes" --output="$out/slurm/%a.out" \
    --wrap "exec $(printf '%q' "$row_script") $(printf '%q' "$out")")
  job=${job%%;*}
  echo "-- Slurm job array $job submitted"
  # Interrupting the sweep cancels the array.
  trap 'scancel "$job" 2>/dev/null; exit 130' INT TERM
  local misses=0
  while true; do
    if pending=$(squeue -h -j "$job" -o %i 2>/dev/null); then
      misses=0
      [[ -n $pending ]] || break
    elif ((++misses >= 20)); then
      echo "sweep.sh: squeue cannot tell about job $job any more; summarising what was recorded" >&2
      break
    fi
    sleep 0.5
  done
  trap - INT TERM
}

if ((${#todo[@]})); then
  "run_$engine"
fi

# ---- The summary -----------------------------------------------------------------
# One line per row from its result.csv; a row without a result is listed as such.
failed=0
{
  echo "row,$header,status,seconds,facets,volume,message"
  for ((r = 1; r <= rows; ++r)); do
    if [[ -n $(row_result "$r") ]]; then
      cat "$out/$(printf '%03d' "$r")/result.csv"
    else
      echo "$r,$(sed -n "$((r + 1))p" "$out/table.csv"),,,,,\"no result: the row did not run to its end\""
    fi
  done
} >"$out/summary.tmp"
mv "$out/summary.tmp" "$out/summary.csv"

# The markdown copy: the same cells, the message unquoted and its bars escaped.
awk -v ncols=$((${#columns[@]} + 6)) '
  function cells(line,   i, n, head, msg, out) {
    # Every cell before the message is plain; the message is the quoted rest.
    n = 0; out = "|"
    while(n < ncols - 1) { i = index(line, ","); out = out " " substr(line, 1, i - 1) " |"; line = substr(line, i + 1); ++n }
    msg = line; gsub(/^"|"$/, "", msg); gsub(/""/, "\"", msg); gsub(/\|/, "\\|", msg)
    return out " " msg " |"
  }
  NR == 1 { print cells($0); sep = "|"; for(i = 0; i < ncols; ++i) sep = sep "---|"; print sep; next }
  { print cells($0) }' "$out/summary.csv" >"$out/summary.md"

ok=0
while IFS= read -r status; do
  if [[ $status == 0 ]]; then ((++ok)); else ((++failed)); fi
done < <(tail -n +2 "$out/summary.csv" | awk -F, -v c=$((${#columns[@]} + 2)) '{ print $c }')
echo "-- $ok of $rows rows succeeded, $failed failed or have no result: $out/summary.csv (and summary.md)"
if ((failed)); then
  tail -n +2 "$out/summary.csv" | awk -F, -v c=$((${#columns[@]} + 2)) '$c != "0" { print "   row " $0 }'
  exit 1
fi
