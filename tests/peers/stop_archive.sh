#!/bin/sh
# Stops the Orthanc archive started by start_archive.sh from the same state dir.
# The pid file may be stale (the archive ended, the machine restarted, the pid went to
# another program): only processes that run this state dir's orthanc.json are stopped,
# each by its own pid, and nothing else.
set -u
STATE=${1:?state dir}
PIDFILE="$STATE/orthanc.pid"
[ -f "$PIDFILE" ] || exit 0
PID=$(tr -dc '0-9' < "$PIDFILE")
CONFIG="$STATE/orthanc.json"
CONFIG_REAL=$(realpath -m -- "$CONFIG")

# The processes that run our archive: the time-limit wrapper and Orthanc both name this
# state dir's configuration on their command line. The names are read from a file, so the
# search does not find itself.
PATTERNS="$STATE/.archive-processes"
printf '%s\n%s\n' "$CONFIG" "$CONFIG_REAL" > "$PATTERNS"
members() {
    grep -lzxF -f "$PATTERNS" /proc/[0-9]*/cmdline 2>/dev/null | sed -n 's|^/proc/\([0-9]*\)/cmdline$|\1|p'
}

PIDS=$(members)
if [ -n "$PIDS" ]; then
    # shellcheck disable=SC2086
    kill -s TERM $PIDS 2>/dev/null
    i=0
    while [ -n "$(members)" ] && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
    LEFT=$(members)
    # shellcheck disable=SC2086
    [ -z "$LEFT" ] || kill -s KILL $LEFT 2>/dev/null || true
    i=0
    while [ -n "$(members)" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
elif [ -n "$PID" ] && [ -d "/proc/$PID" ]; then
    echo "stop_archive.sh: pid $PID in $PIDFILE is not this archive; left running" >&2
fi
rm -f "$PIDFILE" "$PATTERNS"
exit 0
