#!/usr/bin/env bash
# Unpacks the Debian source package of an installed binary package (the same
# version, from the same archive) into a folder outside the source tree and
# prints that folder. The Windows build compiles the libraries it needs from
# there (pugixml: the binary package ships no pugixml.cpp; libxml2 for the
# tests' XML checks). apt runs with a private source list and state, so the
# machine's apt configuration stays as it is.
#   scripts/debian-source.sh BINARY-PACKAGE    e.g. libpugixml-dev, libxml2-dev
# The folder is $CB_THIRD_PARTY_DIR (default ~/.cache/cardbridge)/<source>-<version>.
set -euo pipefail
binary=$1
root=${CB_THIRD_PARTY_DIR:-$HOME/.cache/cardbridge}
source_name=$(dpkg-query -W -f='${source:Package}' "$binary")
version=$(dpkg-query -W -f='${source:Version}' "$binary")
dest="$root/$source_name-$version"
if [ -f "$dest/.unpacked" ]; then
  echo "$dest"
  exit 0
fi

apt_dir="$root/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
# The machine's own Debian archives, as source lists.
: >"$apt_dir/sources.list.d/debian-src.sources"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  grep -q 'debian.org' "$f" || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >>"$apt_dir/sources.list.d/debian-src.sources"
  echo >>"$apt_dir/sources.list.d/debian-src.sources"
done
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
else
  : >"$apt_dir/sources.list"
fi
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "APT::Sandbox::User=$(id -un)"
          -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists"
          -o "Dir::Cache=$apt_dir/cache"
          -o "Debug::NoLocking=1")
log="$root/.download-$source_name.log"
apt-get "${apt_opts[@]}" update -qq >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
work="$root/.download-$source_name"
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && apt-get "${apt_opts[@]}" source -qq "$source_name=$version") >>"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
[ -d "$unpacked" ] || { echo "no unpacked source in $work" >&2; exit 1; }
rm -rf "$dest"
mv "$unpacked" "$dest"
rm -rf "$work"
touch "$dest/.unpacked"
echo "$dest"
