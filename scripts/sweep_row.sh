#!/usr/bin/env bash
# Runs one row of a sweep that scripts/sweep.sh prepared, on either engine:
#
#   sweep_row.sh SWEEP_FOLDER [ROW]
#
# ROW (1 for the first row under the header) defaults to SLURM_ARRAY_TASK_ID,
# as Slurm's job array gives it. The row's scene runs in SWEEP_FOLDER/<row>/,
# emptied first: the scene program gets that folder and, for each column
# with a value, "--<column> <value>", plus "--png <row>/scene.png" when
# pictures are on. Its output goes into <row>/log; then <row>/result.csv
# records the row's parameters, exit status, wall time, the facets and
# enclosed volume of the measured STL file, and the failure's message.
#
# Exits 0 once the result is recorded, whatever the scene's status, so that
# an engine reports only rows that could not be recorded.

# The settings come from a file sweep.sh writes; the log is written from two ends, appending.
# shellcheck disable=SC2154,SC2094
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?usage: sweep_row.sh SWEEP_FOLDER [ROW]}
row=${2:-${SLURM_ARRAY_TASK_ID:?no ROW given and no SLURM_ARRAY_TASK_ID}}
[[ $row =~ ^[1-9][0-9]*$ ]] || { echo "sweep_row.sh: row '$row' is not a row number" >&2; exit 2; }

# program, measure, stl_measure, time_limit, pictures: set by sweep.sh.
# shellcheck source=/dev/null
source "$dir/settings"
IFS=, read -r -a columns <"$dir/table.csv"
line=$(sed -n "$((row + 1))p" "$dir/table.csv")
[[ -n $line ]] || { echo "sweep_row.sh: $dir/table.csv has no row $row" >&2; exit 2; }
IFS=, read -r -a values <<<"$line,"
# Three digits at least: a row's folder keeps its name however the table grows.
name=$(printf '%03d' "$row")
folder=$dir/$name
rm -rf "$folder"
mkdir -p "$folder"

args=()
for i in "${!columns[@]}"; do
  [[ -z ${values[i]:-} ]] || args+=("--${columns[i]}" "${values[i]}")
done
[[ $pictures == 1 ]] && args+=(--png "$folder/scene.png")

# A virtual screen of the row's own for the picture: Xvfb picks a free display
# and says which, so rows side by side never share or race for one.
xvfb_pid=
stop_xvfb() { [[ -z $xvfb_pid ]] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }; }
trap stop_xvfb EXIT
if [[ $pictures == 1 ]] && command -v Xvfb >/dev/null; then
  exec 4< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>"$folder/xvfb.log")
  xvfb_pid=$!
  display=
  read -r -t 10 display <&4 || true
  exec 4<&-
  if [[ -n $display ]]; then
    export DISPLAY=:$display
    rm -f "$folder/xvfb.log"
  fi
fi

# The scene: stdout and stderr both into the log, stderr also apart for the message.
ulimit -c 0
start=$EPOCHREALTIME
status=0
{ "$root/scripts/empty_home.sh" timeout --kill-after=5 "$time_limit" "$program" "$folder" "${args[@]}" \
    2>&1 1>&3 3>&- | tee -a "$folder/log" >"$folder/stderr"; } 3>>"$folder/log" || status=${PIPESTATUS[0]}
end=$EPOCHREALTIME
stop_xvfb
xvfb_pid=
seconds=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')

# Why it failed: the first line on stderr that is neither gmsh's progress nor
# a complaint of the X libraries.
first_error() {
  local line
  line=$(grep -v -e '^Info' -e '^Warning' -e '^X_ChangeProperty' -e '^ *$' "$folder/stderr" | head -n 1 | tr -d '\r' || true)
  # The program's own name rather than its path, which only says where it was built.
  echo "${line/#"$program: "/"$(basename "$program"): "}"
}
facets='' volume='' message=''
if ((status == 124)); then
  message="time limit of $time_limit s reached"
elif ((status > 128)); then
  message="ended by signal $(kill -l $((status - 128)) 2>/dev/null || echo $((status - 128))): $(first_error)"
elif ((status != 0)); then
  message=$(first_error)
  [[ -n $message ]] || message="exit status $status with nothing on stderr"
elif ! measured=$("$stl_measure" "$folder/$measure" 2>&1); then
  status=1
  message="no measure of $measure: $measured"
else
  read -r facets volume <<<"$measured"
fi
rm -f "$folder/stderr"

# One CSV line: parameters as given, the message quoted.
quoted=
[[ -z $message ]] || quoted="\"${message//\"/\"\"}\""
printf '%s,%s,%s,%s,%s,%s,%s\n' "$row" "$line" "$status" "$seconds" "$facets" "$volume" "$quoted" >"$folder/result.tmp"
mv "$folder/result.tmp" "$folder/result.csv"
if ((status == 0)); then
  echo "row $name ($line): $seconds s, $facets facets, volume $volume"
else
  echo "row $name ($line): FAILED, status $status: $message"
fi
