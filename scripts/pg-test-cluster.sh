#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the history tests, listening only on a Unix socket in a
# folder of its own (no TCP port, nothing of the system's clusters touched).
#
#   eval "$(bash scripts/pg-test-cluster.sh start)"   # exports KELDRIN_TEST_PG and its folder
#   bash scripts/pg-test-cluster.sh stop "$KELDRIN_TEST_PG_DIR"
#
# "pause <folder>" stops the server and keeps its data, "resume <folder>" starts it again: a
# server that goes down and comes back, for the tests of the forwarder.
#
# As root the cluster runs as the user "postgres" (initdb refuses root).
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ]; then
  echo "pg-test-cluster: PostgreSQL is not installed (Debian package postgresql)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

start_server() {
  as_owner "$bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 30 \
    -o "-c listen_addresses='' -k $1 -c fsync=off" start >/dev/null || {
    cat "$1/server.log" >&2
    exit 1
  }
}

case "${1:-}" in
start)
  dir=$(mktemp -d /tmp/keldrin-pg.XXXXXX)
  chmod 755 "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres: "$dir"; fi
  owner=$(stat -c %U "$dir")
  as_owner "$bindir/initdb" -D "$dir/data" -A trust -U "$owner" --no-sync >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
  }
  start_server "$dir"
  # A database of its own, so that tests can empty it as they like.
  as_owner "$bindir/createdb" -h "$dir" -U "$owner" keldrin_test
  echo "export KELDRIN_TEST_PG='host=$dir user=$owner dbname=keldrin_test'"
  echo "export KELDRIN_TEST_PG_DIR='$dir'"
  ;;
stop)
  dir=${2:?the folder the start printed}
  [ -d "$dir/data" ] || exit 0
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
pause)
  dir=${2:?the folder the start printed}
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
resume)
  dir=${2:?the folder the start printed}
  start_server "$dir"
  ;;
*)
  echo "usage: $0 start | stop <folder> | pause <folder> | resume <folder>" >&2
  exit 2
  ;;
esac
