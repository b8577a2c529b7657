#!/usr/bin/env bash
# Builds the shell, the bare window and the loopback asset server, then
# compares start-up time and memory of the shell, the bare WebKitGTK window
# and Chromium's app mode on the same start page, interleaved, on an X server
# of the tool's own; then times a second start.
#   bench/startup/run.sh [BUILD_DIR] [RUNS] [startup_compare options...]
# e.g. bench/startup/run.sh build/release 8 --variant shell-gl KELVOR_COMPOSITING=on
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${2:-8}"
shift $(( $# > 2 ? 2 : $# ))
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target kelvor-desktop kelvor_bare_window kelvor_startup_compare \
  kelvor_web_asset_server
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/startup/kelvor_startup_compare" \
  --shell "$build/src/app/kelvor-desktop" \
  --bare "$build/bench/startup/kelvor_bare_window" \
  --chromium "$(command -v chromium)" \
  --asset-server "$build/tests/web/kelvor_web_asset_server" \
  --runs "$runs" --second-starts 20 "$@"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
