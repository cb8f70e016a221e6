#!/bin/sh
# The README's gdbus how-to as a new user follows it: a fresh home, the installation step, the classes
# registered, and in a session bus of its own (no scheduler running) the task made with gdbus exactly as
# the README writes it. The scheduler the bus starts for that call must run the task at its time (a first
# run within 15 seconds) although the how-to lets go of everything at once; the README's commands for the
# completed jobs then show the run, without errors. When the session ends no scheduler is left holding
# the user's lock.
#   readme_howto.sh README TASKHOST KXSETUP ENVCONFIG_LIBRARY RENDITION_FILE
set -eu
readme=$1 taskhost=$2 kxsetup=$3 envconfig=$4 rendition=$5

. "$(dirname "$0")/fresh_user.sh"

# The user's program the how-to schedules.
cat >"$HOME/bin/report.sh" <<'EOF'
#!/bin/sh
echo "report $*" >"$HOME/report.out"
EOF
chmod +x "$HOME/bin/report.sh"

# The README's blocks, as written: the indented lines after the line that introduces each.
block() {
  awk -v intro="$1" '
    index($0, intro) == 1 { found = 1; next }
    found && /^    / { sub(/^    /, ""); print; started = 1; next }
    found && started { exit }
  ' "$readme"
}
block 'A program task made, run and looked at with `gdbus` alone' >"$root/make.sh"
block 'Each run leaves a completed job, the newest last:' >"$root/jobs.sh"
grep -q 'Release --object-path $T 1' "$root/make.sh" || fail "the README's how-to was not found"
grep -q 'HasErrors' "$root/jobs.sh" || fail "the README's completed-job commands were not found"

db="$XDG_DATA_HOME/talvex/KX Reports/schedule.mdb"
cat >"$root/session.sh" <<EOF
set -eu
taskhost /regserver
. "$root/make.sh"
. "$root/calls.sh"
scheduler_pid >/dev/null  # noted, so that the test's end can end it should it be left running
# The scheduler the bus started runs the task on its first cycle (15 seconds after its start).
i=0
until [ "\$(sqlite3 "$db" "SELECT count(*) FROM Completed WHERE CAST(ErrLines AS TEXT) NOT LIKE 'The run did not end%'" 2>/dev/null)" = 1 ]; do
  i=\$((i + 1)); [ \$i -lt 600 ] || { echo "no completed job after 60 seconds" >&2; exit 1; }
  sleep 0.1
done
. "$root/jobs.sh"
EOF
dbus-run-session -- sh "$root/session.sh" >"$root/session.out" 2>"$root/session.err" || fail "the session"

grep -q "^(<\[<byte 0x06>, <'1'>\]>, @av \[\])" "$root/session.out" || fail "the task was not saved as task 1"
grep -q '^(<\[<byte 0x03>, <1>\]>, @av \[\])' "$root/session.out" || fail "Count is not one completed job"
grep -q '^(<\[<byte 0x07>, <false>\]>, @av \[\])' "$root/session.out" || fail "the job has errors"
[ "$(cat "$HOME/report.out")" = "report --daily /srv/out" ] || fail "the program did not run with its arguments"

# The session has ended: no scheduler holds the user's lock (one may still be ending: a few seconds).
within 100 lock_free || fail "a scheduler still holds the user's lock after its session ended"
echo "the README's how-to ends with its completed job"
