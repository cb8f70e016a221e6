# A new user of an installation, for the tests that use the scheduler from session buses of their own
# (dbus-run-session) as a user's sessions do: a fresh home and temporary folder, the installation step
# in a folder of the test's own, no settings of the test run and no session bus. Sourced with taskhost,
# kxsetup, envconfig and rendition set; leaves $root (removed at the end), fail, and $root/calls.sh, which
# a session's script sources for the README's gdbus shorthands ($C, obj) and scheduler_pid.
root=$(mktemp -d "${TMPDIR:-/tmp}/taskhost-user.XXXXXX")
# Schedulers the test saw (scheduler_pid notes them); one still running at the end is ended by its id.
seen="$root/schedulers"
cleanup() {
  if [ -f "$seen" ]; then
    while read -r pid; do kill -9 "$pid" 2>/dev/null || true; done <"$seen"
  fi
  rm -rf "$root"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for f in "$root"/*.out "$root"/*.err; do
    [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
  done
  exit 1
}

# The bus daemon finds the user's services folder through the account's home, so it is told where it is.
export HOME="$root/home" TMPDIR="$root/tmp" XDG_DATA_HOME="$root/home/.local/share"
unset SUITE_REGISTRY_ROOT SUITE_WINDOWS_DIR DBUS_SESSION_BUS_ADDRESS DBUS_STARTER_ADDRESS DBUS_STARTER_BUS_TYPE \
  DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME/bin" "$TMPDIR" "$root/install"
# The installation: the class library and the installation's name beside the setup program.
cp "$kxsetup" "$envconfig" "$root/install/"
cp "$rendition" "$root/install/Rendition.cfg"
"$root/install/kxsetup" >"$root/setup.out" 2>&1 || fail "kxsetup"
rm -f "$root/setup.out"
PATH="$(dirname "$taskhost"):$PATH"
export PATH

cat >"$root/calls.sh" <<EOF
C="gdbus call --session --dest org.talvex.Batcher --method org.talvex.Automation"
obj() { grep -o "/automation/o[0-9]*"; }
# The process that answers for the scheduler on this session's bus.
scheduler_pid() {
  pid=\$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \\
    --method org.freedesktop.DBus.GetConnectionUnixProcessID org.talvex.Batcher | grep -o '[0-9][0-9]*,' | tr -d ,)
  echo "\$pid" >>"$seen"
  echo "\$pid"
}
EOF

# Waits up to $1 tenths of a second for the command that follows to succeed.
within() {
  tenths=$1
  shift
  i=0
  until "$@"; do
    i=$((i + 1))
    [ "$i" -lt "$tenths" ] || return 1
    sleep 0.1
  done
}
lock_free() { flock -n "$HOME/.taskhost.lock" true; }
ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; }
