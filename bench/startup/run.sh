#!/usr/bin/env bash
# Builds the shell, the bare window and the loopback asset server, then
# compares the shell, the bare WebKitGTK window and Chromium's app mode,
# interleaved, on an X server of the tool's own, inside the end-to-end tests'
# namespaces with their stand-in service (as root):
#   - exec → the service's dashboard painted: the shell through its start
#     page and probe, the others opened on the dashboard itself, with the
#     service answering at once and with a delay on every connection and
#     every answer;
#   - exec → the start page painted, and PSS (the service unreachable, so the
#     shell stays on its start page);
# each on 2 cores, 4 cores and all cores; then times a second start.
#   bench/startup/run.sh [BUILD_DIR] [RUNS] [startup_compare options...]
# e.g. bench/startup/run.sh build/release 8 --other-shell before /tmp/before/kelvor-desktop
# The cores: BENCH_CORES_2 and BENCH_CORES_4 (default: the machine's last four
# cores, the first two of them for 2 cores); the tool, its X server and the
# stand-in run on the 4-core set.
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
runs="${2:-8}"
shift $(( $# > 2 ? 2 : $# ))
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset release -B "$build" >/dev/null; fi
cmake --build "$build" -j "$(nproc)" --target kelvor-desktop kelvor_bare_window kelvor_startup_compare \
  kelvor_web_asset_server
last=$(( $(nproc) - 1 ))
if [ "$last" -ge 5 ]; then
  cores4="${BENCH_CORES_4:-$(( last - 3 ))-$last}"
  cores2="${BENCH_CORES_2:-$(( last - 3 )),$(( last - 2 ))}"
else
  cores4="${BENCH_CORES_4:-0-$last}"
  cores2="${BENCH_CORES_2:-0,1}"
fi
rundir="$build/bench/startup/run"
mkdir -p "$rundir"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c "$cores4" python3 bench/startup/in_namespaces.py --rundir "$rundir" -- \
  "$build/bench/startup/kelvor_startup_compare" \
  --shell "$build/src/app/kelvor-desktop" \
  --bare "$build/bench/startup/kelvor_bare_window" \
  --chromium "$(command -v chromium)" \
  --asset-server "$build/tests/web/kelvor_web_asset_server" \
  --dashboard https://kelvor.ru/dashboard --delays 0,100 --service-log "$(realpath "$rundir")/requests.jsonl" \
  --cpus "$cores2" --cpus "$cores4" --cpus all \
  --runs "$runs" --second-starts 20 "$@"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
