#!/bin/sh
# Runs scripts/setup.sh while an Orthanc archive of someone else runs (free loopback ports,
# its own configuration and storage, its own pid) and fails when setup stopped it. Every
# step has a time limit, so CI never waits on it for ever.
set -u
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
PEERS="$ROOT/tests/peers"
STATE=$(mktemp -d)
FAKE_PIDFILE=
cleanup() {
    [ -z "$FAKE_PIDFILE" ] || rm -f "$FAKE_PIDFILE"
    "$PEERS/stop_archive.sh" "$STATE" >/dev/null 2>&1
    rm -rf "$STATE"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A machine that has no Orthanc yet gets it from the setup itself first.
if [ ! -x /usr/sbin/Orthanc ]; then
    timeout 1800 bash "$ROOT/scripts/setup.sh" || fail "scripts/setup.sh failed"
fi

timeout 60 "$PEERS/start_archive.sh" "$STATE" >/dev/null || fail "the other archive did not start"
. "$STATE/archive.env"
PID=$(cat "$STATE/orthanc.pid")
# Where the packaged service is not running, its pid file is made to name this archive's
# Orthanc, as a stale file would: the setup must see that it is not the service.
if [ ! -e /run/orthanc.pid ] && [ -w /run ]; then
    ORTHANC=$(grep -lzxF "$STATE/orthanc.json" /proc/[0-9]*/cmdline 2>/dev/null \
              | sed -n 's|^/proc/\([0-9]*\)/cmdline$|\1|p' \
              | while read -r p; do [ "$(readlink "/proc/$p/exe")" = /usr/sbin/Orthanc ] && echo "$p"; done | head -1)
    if [ -n "$ORTHANC" ]; then
        echo "$ORTHANC" > /run/orthanc.pid
        FAKE_PIDFILE=/run/orthanc.pid
        echo "/run/orthanc.pid names the other archive's Orthanc (pid $ORTHANC)"
    fi
fi

timeout 1800 bash "$ROOT/scripts/setup.sh" || fail "scripts/setup.sh failed"

kill -0 "$PID" 2>/dev/null || fail "scripts/setup.sh stopped the other archive (pid $PID)"
curl -sf --max-time 10 "http://127.0.0.1:$ARCHIVE_HTTP_PORT/system" >/dev/null \
    || fail "the other archive no longer answers on port $ARCHIVE_HTTP_PORT after scripts/setup.sh"
echo "scripts/setup.sh left the other archive running"
