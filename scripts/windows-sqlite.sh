#!/usr/bin/env bash
# Makes the SQLite amalgamation (sqlite3.c, sqlite3.h) for the Windows build from Debian's
# sqlite3 source package, into the folder given as $1. Offline once the source is fetched.
set -euo pipefail
out=${1:?usage: windows-sqlite.sh OUTPUT_FOLDER}
[[ -f $out/sqlite3.c && -f $out/sqlite3.h ]] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source --download-only sqlite3 >/dev/null 2>&1
tar xf sqlite3_*.orig.tar.xz
src=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
mkdir bld
cd bld
"../$src/configure" --disable-tcl >/dev/null
make -s sqlite3.c >/dev/null
mkdir -p "$out"
cp sqlite3.c sqlite3.h "$out/"
