#!/bin/sh
# Stops the Orthanc archive started by start_archive.sh from the same state dir.
set -u
STATE=${1:?state dir}
PIDFILE="$STATE/orthanc.pid"
[ -f "$PIDFILE" ] || exit 0
PID=$(cat "$PIDFILE")
# The pid is that of the time-limit wrapper, leader of its own process group: end the
# whole group (wrapper and Orthanc) and wait until no member is left.
if kill -s 0 -- "-$PID" 2>/dev/null; then
    kill -s TERM -- "-$PID" 2>/dev/null
    i=0
    while kill -s 0 -- "-$PID" 2>/dev/null && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
    kill -s KILL -- "-$PID" 2>/dev/null || true
    i=0
    while kill -s 0 -- "-$PID" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
fi
rm -f "$PIDFILE"
exit 0
