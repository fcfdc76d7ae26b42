#!/usr/bin/env bash
# Builds Vantrel, brings up a local demonstration archive (Orthanc on loopback) holding a
# few sample studies, points the program's settings at it and starts the program.
# The program folder is build/bin: Settings.ini, language.mdb and Log/ live there.
# The archive stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

state=$PWD/build/demo-archive
# The archive answers only this program's AE title, and its web port only this machine; it
# answers in UTF-8, so that names in any script (Łukasiewicz, Chinese names) are listed whole.
ARCHIVE_OWN_AET_ONLY=1 ARCHIVE_ENCODING=Utf8 tests/peers/start_archive.sh "$state"
trap 'tests/peers/stop_archive.sh "$state"' EXIT
# shellcheck disable=SC1091
. "$state/archive.env"

samples=$PWD/build/demo-samples
rm -rf "$samples"
build/tests/vantrel_sample_studies "$samples" >/dev/null
find "$samples" -name '*.dcm' -print0 | while IFS= read -r -d '' f; do
  curl -sf -X POST --data-binary @"$f" "http://127.0.0.1:$ARCHIVE_HTTP_PORT/instances" >/dev/null
done

# The archive node and the own AE title in Settings.ini, and the archive as the first node of
# the node list (a node already there moves to the first free slot); other keys stay as they are.
# The Send-to menu leaves out the node named like the archive: Send Study already stores there.
python3 - "$PWD/build/bin/Settings.ini" <<PY
import sys
path = sys.argv[1]
alias = "DEMO-ARCHIVE"
node = "|".join([alias, "$ARCHIVE_AET", "$ARCHIVE_HOST", "$ARCHIVE_PORT"])
keys = {"txtAlias": alias, "txtNode": "$ARCHIVE_HOST", "txtPort": "$ARCHIVE_PORT",
        "txtAETMe ": "$LOCAL_AET", "txtAET": "$ARCHIVE_AET", "txtPortMe": "$LOCAL_PORT"}
try:
    lines = open(path, encoding="latin-1").read().splitlines()
except FileNotFoundError:
    lines = []

def section_of(line):
    s = line.strip()
    return s[1:s.find("]")].strip().lower() if s.startswith("[") else None

# The node list as it stands: slot number -> value.
nodes, section = {}, None
for l in lines:
    section = section_of(l) or section
    if section == "gridnodes" and "=" in l and not l.strip().startswith("["):
        k, v = l.split("=", 1)
        if k.strip().isdigit() and "|" in v:
            nodes[int(k.strip())] = v.strip()
others = [v for k, v in sorted(nodes.items()) if v.split("|")[0].strip() != alias]
slots = [node] + others[:9]
gridnodes = {str(k): (slots[k - 1] if k <= len(slots) else "") for k in range(1, 11)}

sections = {"settings": keys, "gridnodes": gridnodes}
for name in ("Settings", "GridNodes"):
    if not any(section_of(l) == name.lower() for l in lines):
        lines += ["[" + name + "]"]
out, section = [], None
for l in lines:
    found = section_of(l)
    if found:
        section = found
    elif section in sections and "=" in l and l.split("=", 1)[0].strip() in [k.strip() for k in sections[section]]:
        continue
    out.append(l)
    if found in sections:
        out += [k + "=" + v for k, v in sections[found].items()]
open(path, "w", encoding="latin-1", newline="\r\n").write("\n".join(out) + "\n")
PY

echo "Demonstration archive: AE title $ARCHIVE_AET on 127.0.0.1:$ARCHIVE_PORT (web: http://127.0.0.1:$ARCHIVE_HTTP_PORT)"
echo "Search for patient ID VT-* to list the sample studies."
build/bin/vantrel "$@"
