#!/bin/sh
# A test program whose archive is gone ends with failures that say so, not with an abort.
#   test_lost_archive.sh <test program>
set -u
PROGRAM=${1:?test program}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Ports on which nothing listens: taken from the system and given back at once.
PORTS=$(python3 -c '
import socket
socks=[socket.socket() for _ in range(4)]
for s in socks: s.bind(("127.0.0.1",0))
print(" ".join(str(s.getsockname()[1]) for s in socks))')
set -- $PORTS
cat > "$WORK/archive.env" <<ENV
ARCHIVE_HOST=127.0.0.1
ARCHIVE_PORT=$1
ARCHIVE_HTTP_PORT=$2
ARCHIVE_AET=ARCHIVE
LOCAL_AET=VANTREL
LOCAL_PORT=$3
SECOND_AET=SECOND
SECOND_PORT=$4
ENV
VANTREL_ARCHIVE_ENV="$WORK/archive.env" timeout -k 10 300 "$PROGRAM" >"$WORK/out.txt" 2>&1
rc=$?
if [ "$rc" -eq 0 ] || [ "$rc" -ge 124 ] || grep -q "Received signal\|terminate called" "$WORK/out.txt"; then
    cat "$WORK/out.txt" >&2
    echo "FAIL: $(basename "$PROGRAM") without its archive ended with status $rc instead of reported failures" >&2
    exit 1
fi
if ! grep -q "does not answer" "$WORK/out.txt"; then
    cat "$WORK/out.txt" >&2
    echo "FAIL: the failure does not say that the archive does not answer" >&2
    exit 1
fi
grep "does not answer" "$WORK/out.txt" | head -1
