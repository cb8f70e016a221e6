# Sourced by scripts/test and scripts/bench: starts the services the tests need and stops them again.
#  - a throwaway PostgreSQL cluster in a temporary folder, reached only by a Unix socket (no TCP port);
#  - a D-Bus session bus of its own.
# Tests find them through the SUITE_PG_* variables and DBUS_SESSION_BUS_ADDRESS.

suite_pg_bin() {
  local d
  for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && echo "$d"; done | sort -V | tail -n 1
}

# The server refuses to run as root; when we are root it runs as the postgres account.
suite_as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

services_start() {
  SUITE_RUN_DIR=$(mktemp -d /tmp/suite-run.XXXXXX)
  chmod 755 "$SUITE_RUN_DIR"
  export SUITE_RUN_DIR
  export SUITE_PG_BIN; SUITE_PG_BIN=$(suite_pg_bin)
  if [ -n "$SUITE_PG_BIN" ]; then
    export SUITE_PG_DATA="$SUITE_RUN_DIR/pgdata" SUITE_PG_SOCKET_DIR="$SUITE_RUN_DIR/pgsock"
    export SUITE_PG_PORT=54329 SUITE_PG_USER=kxtest SUITE_PG_DATABASE=kxtest
    mkdir -p "$SUITE_PG_SOCKET_DIR"
    [ "$(id -u)" -eq 0 ] && chown postgres "$SUITE_RUN_DIR" "$SUITE_PG_SOCKET_DIR"
    suite_as_pg "$SUITE_PG_BIN/initdb" -D "$SUITE_PG_DATA" -U "$SUITE_PG_USER" --auth=trust -E UTF8 --locale=C.UTF-8 >"$SUITE_RUN_DIR/initdb.log" 2>&1
    suite_as_pg "$SUITE_PG_BIN/pg_ctl" -D "$SUITE_PG_DATA" -l "$SUITE_RUN_DIR/pg.log" -w \
      -o "-c listen_addresses='' -c unix_socket_directories='$SUITE_PG_SOCKET_DIR' -p $SUITE_PG_PORT -c fsync=off -c max_connections=200" start >/dev/null
    "$SUITE_PG_BIN/createdb" -h "$SUITE_PG_SOCKET_DIR" -p "$SUITE_PG_PORT" -U "$SUITE_PG_USER" "$SUITE_PG_DATABASE"
    # The request-server database kxadmin and the logins the tests talk to it with.
    local rq; rq="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/requestserver"
    PG_BIN="$SUITE_PG_BIN" PGHOST="$SUITE_PG_SOCKET_DIR" PGPORT="$SUITE_PG_PORT" PGUSER="$SUITE_PG_USER" "$rq/create-kxadmin.sh" 21
    "$SUITE_PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$SUITE_PG_SOCKET_DIR" -p "$SUITE_PG_PORT" -U "$SUITE_PG_USER" -d kxadmin \
      -f "$rq/test-logins.sql"
    echo "services: PostgreSQL on $SUITE_PG_SOCKET_DIR port $SUITE_PG_PORT"
  else
    echo "services: no PostgreSQL server found; tests that need it will say so" >&2
  fi
  if command -v dbus-daemon >/dev/null; then
    local out
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
    export DBUS_SESSION_BUS_ADDRESS; DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    SUITE_DBUS_PID=$(echo "$out" | sed -n 2p)
    echo "services: D-Bus session $DBUS_SESSION_BUS_ADDRESS"
  fi
}

services_stop() {
  if [ -n "${SUITE_PG_DATA:-}" ] && [ -d "$SUITE_PG_DATA" ]; then
    suite_as_pg "$SUITE_PG_BIN/pg_ctl" -D "$SUITE_PG_DATA" -m immediate stop >/dev/null 2>&1 || true
  fi
  [ -n "${SUITE_DBUS_PID:-}" ] && kill "$SUITE_DBUS_PID" 2>/dev/null || true
  [ -n "${SUITE_RUN_DIR:-}" ] && rm -rf "$SUITE_RUN_DIR"
}
