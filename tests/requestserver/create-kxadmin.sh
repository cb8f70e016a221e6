#!/usr/bin/env bash
# Creates the request-server database kxadmin on a PostgreSQL server and loads its schema.
#   create-kxadmin.sh [VERSION [ZONE]]
#   create-kxadmin.sh --upgrade
# VERSION is the request-server version the database answers as (10, 20 or 21; default 21), ZONE
# the server's time zone as a POSIX TZ text (default UTC0). --upgrade loads the schema again into an
# existing kxadmin: it brings a database made by an earlier form of kxadmin.sql up to this form and
# keeps its rows and settings. The server is the one libpq finds (PGHOST, PGPORT, PGUSER ...); the user
# must be allowed to create databases and roles. psql is taken from PATH, or from PG_BIN when that is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
psql=${PG_BIN:+$PG_BIN/}psql
if [ "${1:-}" = --upgrade ]; then
  "$psql" -X -q -v ON_ERROR_STOP=1 -1 -d kxadmin -f "$here/kxadmin.sql"
  exit 0
fi
version=${1:-21}
zone=${2:-UTC0}
case "$version" in 10|20|21) ;; *) echo "create-kxadmin.sh: version must be 10, 20 or 21" >&2; exit 2;; esac
"$psql" -X -q -v ON_ERROR_STOP=1 -d postgres -c "CREATE DATABASE kxadmin"
"$psql" -X -q -v ON_ERROR_STOP=1 -d kxadmin -f "$here/kxadmin.sql"
"$psql" -X -q -v ON_ERROR_STOP=1 -d postgres -v version="$version" -v zone="$zone" <<'SQL'
ALTER DATABASE kxadmin SET kx.version = :'version';
ALTER DATABASE kxadmin SET kx.zone = :'zone';
SQL
