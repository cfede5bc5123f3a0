#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
# The history's tests meet a real PostgreSQL server: a throwaway cluster on a Unix socket of its
# own, stopped again however the tests end (unless the caller gives one in KELDRIN_TEST_PG).
if [ -z "${KELDRIN_TEST_PG:-}" ]; then
  eval "$(bash scripts/pg-test-cluster.sh start)"
  root=$PWD
  trap 'bash "$root/scripts/pg-test-cluster.sh" stop "$KELDRIN_TEST_PG_DIR"' EXIT
fi
cd build
QT_QPA_PLATFORM=offscreen KELDRIN_TEST_SILENT=1 ctest --output-on-failure -j "$(nproc)" "$@"
