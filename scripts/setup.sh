#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vantrel needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config
  # windows and controls
  qt6-base-dev qt6-base-dev-tools libgl-dev libglx-dev libvulkan-dev fonts-dejavu-core qt6-translations-l10n
  # DICOM toolkit and its command-line tools (test peers, benchmarks)
  libdcmtk-dev dcmtk
  # databases over ODBC: label database (SQLite, Access files), archive update (SQL Server)
  unixodbc unixodbc-dev odbcinst libsqliteodbc odbc-mdbtools mdbtools tdsodbc sqlite3
  # a real Access file for the Access-driver test
  mrtg-contrib
  # archive peer for tests and the demo
  orthanc curl python3
  # looking at the program: a virtual display and screenshots
  xvfb xauth x11-utils imagemagick xdotool
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${packages[@]}"

# The packaged Orthanc service is not needed (the tests and the demonstration start archives
# of their own on free ports): it is disabled and stopped. Only that service is touched,
# never an Orthanc that another program or test run started.
if [ "$(cat /proc/1/comm 2>/dev/null)" = systemd ]; then
  $SUDO systemctl disable --now orthanc >/dev/null 2>&1 || true
else
  # No service manager: the service's own pid file, and only when that pid runs the
  # packaged program with the packaged configuration.
  pidfile=/run/orthanc.pid
  pid=
  if [ -r "$pidfile" ]; then pid=$(tr -dc '0-9' < "$pidfile" || true); fi
  if [ -n "$pid" ] && [ "$($SUDO readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/sbin/Orthanc ] \
     && $SUDO tr '\0' '\n' 2>/dev/null < "/proc/$pid/cmdline" | grep -qx '/etc/orthanc/\?'; then
    $SUDO kill -s TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do [ -d "/proc/$pid" ] || break; sleep 0.1; done
    $SUDO rm -f "$pidfile"
  fi
  if command -v update-rc.d >/dev/null 2>&1; then $SUDO update-rc.d orthanc disable >/dev/null 2>&1 || true; fi
fi

# A site's own Access label file is opened through the Access driver's usual name.
if ! odbcinst -q -d -n "Microsoft Access Driver (*.mdb)" >/dev/null 2>&1; then
  printf '[Microsoft Access Driver (*.mdb)]\nDescription=Access files through MDB Tools\nDriver=libmdbodbc.so\nSetup=libmdbodbc.so\nFileUsage=1\n' \
    | $SUDO odbcinst -i -d -r >/dev/null
fi
