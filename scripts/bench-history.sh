#!/usr/bin/env bash
# Benchmark of the run history (not a test): what recording adds to a run, queries on a
# database of 1,000,000 runs (made on the first call and kept in the folder given), and eight
# stations writing at once.
# Arguments: [folder, default /tmp/keldrin-history-bench] [runs in the big database].
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
folder=${1:-/tmp/keldrin-history-bench}
mkdir -p "$folder"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen KELDRIN_TEST_SILENT=1 ./build/keldrin_history_bench "$folder" "${2:-1000000}"
