#!/bin/sh
# Starts an Orthanc archive on loopback for the tests.
#   start_archive.sh <state dir>
# With ARCHIVE_OWN_AET_ONLY=1 (the demonstration) the archive answers only the program's own
# AE title from 127.0.0.1; the tests, which also call it from other AE titles, leave it unset.
# ARCHIVE_ENCODING names the character set of the archive's answers (Orthanc's
# DefaultEncoding): the demonstration answers in Utf8, so that every name reads as it was
# stored; the tests keep Latin1, the set most department archives answer in.
# Picks free ports, writes <state dir>/orthanc.json and <state dir>/archive.env (KEY=VALUE
# lines the tests read), starts Orthanc detached with its own storage below <state dir>,
# and waits until its REST interface answers. A previous instance started from the same
# state dir is stopped first.
set -eu
STATE=${1:?state dir}
mkdir -p "$STATE"
HERE=$(cd "$(dirname "$0")" && pwd)
"$HERE/stop_archive.sh" "$STATE" >/dev/null 2>&1 || true
rm -rf "$STATE/storage"
mkdir -p "$STATE/storage"

# Four free loopback ports: archive DICOM, archive HTTP, our receiver, a second node.
PORTS=$(python3 -c '
import socket
socks=[]
for _ in range(4):
    s=socket.socket(); s.bind(("127.0.0.1",0)); socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
for s in socks: s.close()')
set -- $PORTS
DICOM_PORT=$1 HTTP_PORT=$2 LOCAL_PORT=$3 SECOND_PORT=$4

if [ "${ARCHIVE_OWN_AET_ONLY:-0}" = 1 ]; then
    ALLOW_ANY=false CHECK=true
    MODALITIES='"vantrel": [ "VANTREL", "127.0.0.1", '$LOCAL_PORT' ]'
else
    ALLOW_ANY=true CHECK=false
    MODALITIES='"vantrel": [ "VANTREL", "127.0.0.1", '$LOCAL_PORT' ],
    "second": [ "SECOND", "127.0.0.1", '$SECOND_PORT' ]'
fi

cat > "$STATE/orthanc.json" <<JSON
{
  "Name": "VantrelTestArchive",
  "StorageDirectory": "$STATE/storage",
  "IndexDirectory": "$STATE/storage",
  "StorageCompression": false,
  "Plugins": [],
  "HttpServerEnabled": true,
  "HttpPort": $HTTP_PORT,
  "HttpDescribeErrors": true,
  "RemoteAccessAllowed": false,
  "AuthenticationEnabled": false,
  "DicomServerEnabled": true,
  "DicomAet": "ARCHIVE",
  "DicomPort": $DICOM_PORT,
  "DicomCheckCalledAet": $CHECK,
  "DicomCheckModalityHost": $CHECK,
  "DicomAlwaysAllowEcho": $ALLOW_ANY,
  "DicomAlwaysAllowStore": $ALLOW_ANY,
  "DicomAlwaysAllowFind": $ALLOW_ANY,
  "DicomAlwaysAllowMove": $ALLOW_ANY,
  "DicomAssociationCloseDelay": 0,
  "DicomScuTimeout": 10,
  "DicomScpTimeout": 30,
  "UnknownSopClassAccepted": true,
  "DefaultEncoding": "${ARCHIVE_ENCODING:-Latin1}",
  "LimitFindResults": 0,
  "LimitFindInstances": 0,
  "SaveJobs": false,
  "ConcurrentJobs": 4,
  "StableAge": 1,
  "DicomModalities": {
    $MODALITIES
  }
}
JSON

cat > "$STATE/archive.env" <<ENV
ARCHIVE_HOST=127.0.0.1
ARCHIVE_PORT=$DICOM_PORT
ARCHIVE_HTTP_PORT=$HTTP_PORT
ARCHIVE_AET=ARCHIVE
LOCAL_AET=VANTREL
LOCAL_PORT=$LOCAL_PORT
SECOND_AET=SECOND
SECOND_PORT=$SECOND_PORT
ENV

# Detached, output to a log, so the test runner does not wait on its pipes. The time limit
# is a safety net: the cleanup fixture stops it long before.
TCP_NODELAY=1 setsid timeout -k 5 7200 /usr/sbin/Orthanc "$STATE/orthanc.json" \
    >"$STATE/orthanc.log" 2>&1 </dev/null &
echo $! > "$STATE/orthanc.pid"

i=0
while ! curl -sf "http://127.0.0.1:$HTTP_PORT/system" >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then
        echo "Orthanc did not answer on port $HTTP_PORT" >&2
        tail -20 "$STATE/orthanc.log" >&2 || true
        "$HERE/stop_archive.sh" "$STATE" || true
        exit 1
    fi
    sleep 0.1
done
echo "archive up: DICOM $DICOM_PORT, HTTP $HTTP_PORT"
