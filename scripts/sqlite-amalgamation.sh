#!/usr/bin/env bash
# Makes SQLite's one-file form (sqlite3.c, sqlite3.h) from Debian's source
# package, unpacked by scripts/debian-source.sh: the source package holds the
# separate sources only, and SQLite's own build joins them with tclsh. The
# Windows build compiles the result for the head-office simulator. Prints the
# folder that holds the two files.
#   scripts/sqlite-amalgamation.sh UNPACKED-SOURCE-FOLDER
set -euo pipefail
src=$(cd "$1" && pwd)
out="$src/.amalgamation"
if [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ]; then
  echo "$out"
  exit 0
fi
work="$src/.amalgamation-build"
rm -rf "$work" "$out" && mkdir -p "$work"
log="$work.log"
# Its generators run on this machine: the host's compiler, whatever the
# calling build set for its target.
unset CFLAGS CPPFLAGS LDFLAGS CXX
export CC=cc
(cd "$work" && "$src/configure" --disable-tcl >"$log" 2>&1 && make sqlite3.c >>"$log" 2>&1) ||
  { cat "$log" >&2; exit 1; }
mkdir -p "$out"
cp "$work/sqlite3.c" "$work/sqlite3.h" "$out/"
rm -rf "$work"
echo "$out"
