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

# Orthanc's own service must not hold the DICOM port or the database the tests use.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now orthanc >/dev/null 2>&1 || true; fi
if [ -x /etc/init.d/orthanc ]; then $SUDO /etc/init.d/orthanc stop >/dev/null 2>&1 || true; fi

# A site's own Access label file is opened through the Access driver's usual name.
if ! odbcinst -q -d -n "Microsoft Access Driver (*.mdb)" >/dev/null 2>&1; then
  printf '[Microsoft Access Driver (*.mdb)]\nDescription=Access files through MDB Tools\nDriver=libmdbodbc.so\nSetup=libmdbodbc.so\nFileUsage=1\n' \
    | $SUDO odbcinst -i -d -r >/dev/null
fi
