#!/bin/sh
# Stops the Orthanc archive started by start_archive.sh from the same state dir.
set -u
STATE=${1:?state dir}
PIDFILE="$STATE/orthanc.pid"
[ -f "$PIDFILE" ] || exit 0
PID=$(cat "$PIDFILE")
# The pid is that of the time-limit wrapper, leader of its own session: end the group.
if kill -0 "$PID" 2>/dev/null; then
    kill -TERM -- "-$PID" 2>/dev/null || kill -TERM "$PID" 2>/dev/null
    i=0
    while kill -0 "$PID" 2>/dev/null && [ $i -lt 20 ]; do sleep 0.1; i=$((i + 1)); done
    kill -KILL -- "-$PID" 2>/dev/null || true
fi
rm -f "$PIDFILE"
exit 0
