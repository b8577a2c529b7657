#!/usr/bin/env bash
# Builds the shell and the bare window, then runs the long-session benchmark:
# the shell, the bare WebKitGTK window and Chromium's app mode, interleaved,
# through the same chain of lesson pages and a minimized minute (as root).
#   bench/usage/run.sh [BUILD_DIR] [usage.py options...]
# e.g. bench/usage/run.sh build/release --pages 20 --points 1,10,20 --idle-s 10   # a short run
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
shift $(( $# > 0 ? 1 : 0 ))
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target kelvor-desktop kelvor_bare_window
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/usage/usage.py \
  --shell "$build/src/app/kelvor-desktop" \
  --bare "$build/bench/startup/kelvor_bare_window" \
  --chromium "$(command -v chromium)" \
  --rundir "$build/bench/usage/run" "$@"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
