#!/bin/sh
# Runs a command with HOME set to a fresh empty folder, removed afterwards,
# and exits with the command's status.
#
# gmsh reads its option files from $HOME when a model is opened. Everything
# of ours that opens one where the result must not depend on the user's
# options runs through here: the tests (CTest starts them this way), the main
# job, the consumer checks and the benchmarks.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/brix_home.XXXXXX")
trap 'rm -rf "$home"' EXIT
status=0
HOME=$home "$@" || status=$?
exit $status
