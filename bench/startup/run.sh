#!/usr/bin/env bash
# Builds the shell and the bare window, then compares their start-up time and
# memory on a virtual display (or on $DISPLAY when set).
#   bench/startup/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${2:-10}"
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target kelvor-desktop kelvor_bare_window kelvor_startup_compare
compare=("$build/bench/startup/kelvor_startup_compare" "$build/src/app/kelvor-desktop"
         "$build/bench/startup/kelvor_bare_window" "$runs")
if [ -n "${DISPLAY:-}" ]; then exec "${compare[@]}"; fi
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "${compare[@]}"
