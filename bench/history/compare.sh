#!/bin/sh
# Builds the history benchmark and compares the store's list with the sqlite3 program.
# usage: bench/history/compare.sh [build-dir] [history_bench options...]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
[ $# -gt 0 ] && shift
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTW_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target history_bench >/dev/null
exec "$build/bench/history/history_bench" "$@"
