#!/usr/bin/env bash
# Checks that each shared library exports its public interface and nothing else.
# Usage: check_exports.sh <build-dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
status=0

# check <library> <public-name regex> <headers...>
check() {
  local lib=$1 allowed=$2
  shift 2
  local exported declared
  exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -Ev '^(_edata|_end|__bss_start|_init|_fini)$' | sort -u)
  # Declarations may span lines: one per ';'.
  declared=$(grep -hv '#define' "$@" | tr '\n' ' ' | tr ';' '\n' | grep -oE '(VESK|BRIX)_API[^;(]*[^A-Za-z0-9_(]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*(\(|$)' |
    sed -E 's/[[:space:]]*[(]?$//; s/.*[^A-Za-z0-9_]//' | sort -u)
  local missing private
  missing=$(comm -23 <(echo "$declared") <(echo "$exported"))
  private=$(echo "$exported" | grep -Ev "$allowed" || true)
  if [[ -n $missing ]]; then
    echo "$(basename "$lib"): public symbols not exported:"; echo "$missing" | sed 's/^/  /'; status=1
  fi
  if [[ -n $private ]]; then
    echo "$(basename "$lib"): private symbols exported:"; echo "$private" | sed 's/^/  /'; status=1
  fi
  echo "$(basename "$lib"): $(echo "$exported" | wc -l) symbols exported, $(echo "$declared" | wc -l) declared public"
}

check "$build/support/libvesk.so" '^(mem_|str_|time_|cond_|mutex_)' "$root"/support/vesk/*.h
check "$build/geometry/libbrix.so" '^brix_' "$root"/geometry/src/brix.h
exit $status
