#!/bin/sh
# The archive's stop script ends the archive it started and nothing else: a pid file that
# names another program (a stale pid, reused) leaves that program running.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
WORK=$(mktemp -d)
DECOY=
cleanup() {
    [ -z "$DECOY" ] || kill "$DECOY" 2>/dev/null
    "$HERE/stop_archive.sh" "$WORK/archive" >/dev/null 2>&1
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Another program, leader of its own process group, whose pid the stale file names.
mkdir -p "$WORK/stale"
setsid sleep 300 &
DECOY=$!
sleep 0.2
kill -0 "$DECOY" 2>/dev/null || fail "the decoy did not start"
echo "$DECOY" > "$WORK/stale/orthanc.pid"
"$HERE/stop_archive.sh" "$WORK/stale" 2>/dev/null
kill -0 "$DECOY" 2>/dev/null || fail "stop_archive.sh killed pid $DECOY, which was not its archive"
[ ! -f "$WORK/stale/orthanc.pid" ] || fail "the stale pid file was kept"

# The archive it started is ended, wrapper and Orthanc.
"$HERE/start_archive.sh" "$WORK/archive" >/dev/null || fail "the archive did not start"
PID=$(cat "$WORK/archive/orthanc.pid")
kill -0 "$PID" 2>/dev/null || fail "the archive is not running"
"$HERE/stop_archive.sh" "$WORK/archive"
for p in /proc/[0-9]*; do
    if tr '\0' '\n' < "$p/cmdline" 2>/dev/null | grep -qxF "$WORK/archive/orthanc.json"; then
        fail "process ${p#/proc/} of the archive still runs"
    fi
done
[ ! -f "$WORK/archive/orthanc.pid" ] || fail "the pid file was kept"
kill -0 "$DECOY" 2>/dev/null || fail "the other program ended with the archive"
echo "stop_archive.sh ends its own archive only"
