#!/bin/sh
# A user's session bus ends (a logout) while the scheduler the bus started for a gdbus client is up, the
# client having ended without Release, and then the user's next session begins:
#  - with nothing else to do, the scheduler ends with its bus and gives back the user's lock, and the next
#    session's first call gets a new one;
#  - while a task's program runs, the scheduler goes on with the run without a bus; the next session's
#    first call is answered by it (handed the new bus) and the run is recorded whole. That is so also when
#    another account has bound the machine-wide name the hand-over once used, and a killed scheduler left
#    its socket behind; and a program it starts after the hand-over is told of the new bus, never of the
#    one that ended.
# Either way the next session's first call is answered, by the scheduler expected; its time is shown, and only
# a wait near the client's own limit of 25 seconds fails it (however loaded the machine, a sound start and
# hand-over take far less; a hand-over that waited on a socket nobody answers is refused, not late).
#   session_end.sh TASKHOST KXSETUP ENVCONFIG_LIBRARY RENDITION_FILE SOCKET_SQUATTER
set -eu
taskhost=$1 kxsetup=$2 envconfig=$3 rendition=$4 squatter=$5

. "$(dirname "$0")/fresh_user.sh"
application='{8D34B1AD-E616-11D3-A2CC-00902785B7B3}'
schedule='{8D34B1C1-E616-11D3-A2CC-00902785B7B3}'

# The next session's first call, timed in milliseconds, then one more call that must work.
cat >"$root/next.sh" <<EOF
set -eu
. "$root/calls.sh"
echo "\$DBUS_SESSION_BUS_ADDRESS" >"$root/next.address"
from=\$(date +%s%N)
A=\$(\$C.Create --object-path /automation '$application' | obj)
echo \$(( (\$(date +%s%N) - from) / 1000000 )) >"$root/first-call.ms"
scheduler_pid >"$root/next.pid"
\$C.Invoke --object-path \$A Major 2 '@av []'
EOF
first_call_answered() {
  ms=$(cat "$root/first-call.ms")
  [ "$ms" -le 20000 ] || fail "the next session's first call took $ms ms"
  echo "the next session's first call took $ms ms"
}

# 1. Nothing to do: the end of the bus ends the scheduler.
cat >"$root/one.sh" <<EOF
set -eu
taskhost /regserver
. "$root/calls.sh"
\$C.Create --object-path /automation '$application' | obj   # never released
scheduler_pid >"$root/one.pid"
EOF
dbus-run-session -- sh "$root/one.sh" >"$root/one.out" 2>"$root/one.err" || fail "the first session"
within 100 ended "$(cat "$root/one.pid")" || fail "the scheduler outlived its session with nothing to do"
within 10 lock_free || fail "the user's lock is still held"
dbus-run-session -- sh "$root/next.sh" >"$root/next.out" 2>"$root/next.err" || fail "the next session"
first_call_answered
grep -q '^(<\[<byte 0x03>, <6>\]>' "$root/next.out" || fail "the next session's scheduler did not answer"
[ "$(cat "$root/next.pid")" != "$(cat "$root/one.pid")" ] || fail "the same process answered"
within 100 lock_free || fail "the next session's scheduler kept the lock after its session"

# 2. A program runs when the session ends: the run goes on, and the next session reaches that scheduler.
# Before it starts, another account binds the name in the abstract namespace that the hand-over once
# listened at (the lock file's device and inode) and never takes a connection there, and a socket a killed
# scheduler left lies where the hand-over listens now.
names=$(stat -c '%d-%i' "$HOME/.taskhost.lock")
"$squatter" listen "@talvex-lock-$names" >>"$seen" || fail "the other account's socket"
mkdir -p -m 700 "$HOME/.taskhost.lock.requests"
"$squatter" leave "$HOME/.taskhost.lock.requests/lock-$names" || fail "the socket left behind"
# The program runs until the next session has saved its task (or a minute has passed): long enough to
# outlive its session and the hand-over, and no longer, so that the next task runs at the next cycle.
cat >"$HOME/bin/slow.sh" <<'EOF'
#!/bin/sh
echo started >"$HOME/slow.started"
i=0
while [ ! -e "$HOME/slow.go" ] && [ $i -lt 600 ]; do i=$((i + 1)); sleep 0.1; done
echo done >"$HOME/slow.done"
EOF
# A task of the next session, so run after the hand-over: the buses it is told of.
cat >"$HOME/bin/after.sh" <<'EOF'
#!/bin/sh
printf '%s\n%s\n' "$DBUS_SESSION_BUS_ADDRESS" "${DBUS_STARTER_ADDRESS-}" >"$HOME/after.env"
EOF
chmod +x "$HOME/bin/slow.sh" "$HOME/bin/after.sh"
cat >"$root/two.sh" <<EOF
set -eu
. "$root/calls.sh"
T=\$(\$C.Create --object-path /automation '$schedule' | obj)
\$C.Invoke --object-path \$T ScheduleName 4 "[<'$HOME/bin/slow.sh'>]"
\$C.Invoke --object-path \$T Save 1 '@av []'
scheduler_pid >"$root/two.pid"
# Its first cycle starts the program, 15 seconds after the scheduler's start.
i=0
until [ -e "$HOME/slow.started" ]; do
  i=\$((i + 1)); [ \$i -lt 450 ] || { echo "the program did not start" >&2; exit 1; }
  sleep 0.1
done
EOF
dbus-run-session -- sh "$root/two.sh" >"$root/two.out" 2>"$root/two.err" || fail "the session that starts a run"
running=$(cat "$root/two.pid")
sleep 2
ended "$running" && fail "the scheduler ended with its session while a program ran"
[ -e "$HOME/slow.done" ] && fail "the program ended with the session"
lock_free && fail "the scheduler running the program gave up the user's lock"

cat >>"$root/next.sh" <<EOF
# A task saved now runs after the program, so after the hand-over.
E=\$(\$C.Create --object-path /automation '$schedule' | obj)
\$C.Invoke --object-path \$E ScheduleName 4 "[<'$HOME/bin/after.sh'>]"
\$C.Invoke --object-path \$E Save 1 '@av []'
\$C.Release --object-path \$E 1
touch "$HOME/slow.go"
# The run goes on and is recorded whole, seen through this session's objects, and so is the new task's.
J=\$(\$C.Invoke --object-path \$A Completed 2 '@av []' | obj)
i=0
until \$C.Invoke --object-path \$J Count 2 '@av []' | grep -q '^(<\[<byte 0x03>, <2>\]>'; do
  i=\$((i + 1)); [ \$i -lt 120 ] || { echo "no completed jobs" >&2; exit 1; }
  sleep 0.5
done
for k in 1 2; do
  R=\$(\$C.Invoke --object-path \$J Item 2 "[<int16 \$k>]" | obj)
  \$C.Invoke --object-path \$R HasErrors 2 '@av []'
  \$C.Release --object-path \$R 1
done
for o in \$J \$A; do \$C.Release --object-path \$o 1; done
EOF
dbus-run-session -- sh "$root/next.sh" >"$root/next.out" 2>"$root/next.err" || fail "the session after the run's"
first_call_answered
[ "$(cat "$root/next.pid")" = "$running" ] || fail "the next session was not served by the scheduler running the program"
[ "$(grep -c '^(<\[<byte 0x07>, <false>\]>' "$root/next.out")" = 2 ] || fail "the runs were not recorded as successes"
[ -e "$HOME/slow.done" ] || fail "the program did not run to its end"
test -s "$HOME/after.env" || fail "the task saved in the next session did not run"
next_bus=$(cat "$root/next.address")
[ "$(sed -n 1p "$HOME/after.env")" = "$next_bus" ] ||
  fail "a program started after the hand-over was given the bus $(sed -n 1p "$HOME/after.env"), not $next_bus"
[ "$(sed -n 2p "$HOME/after.env")" = "$next_bus" ] ||
  fail "a program started after the hand-over was told it was started by $(sed -n 2p "$HOME/after.env"), not $next_bus"
# Its work done and its session over, it ends and gives the lock back.
within 100 ended "$running" || fail "the scheduler outlived its work and its sessions"
within 10 lock_free || fail "the user's lock is still held"
echo "the scheduler follows the user's sessions"
