#!/usr/bin/env bash
# Unpacks pugixml's Debian source package (the version of the installed
# libpugixml-dev, from the same archive) into a folder outside the source tree
# and prints that folder. The Windows build compiles pugixml.cpp from it; the
# binary package ships no pugixml.cpp. apt runs with a private source list and
# state, so the machine's apt configuration stays as it is.
#   scripts/pugixml-source.sh [folder]     (default: $CB_THIRD_PARTY_DIR or ~/.cache/cardbridge)
set -euo pipefail
root=${1:-${CB_THIRD_PARTY_DIR:-$HOME/.cache/cardbridge}}
version=$(dpkg-query -W -f='${source:Version}' libpugixml-dev)
upstream=${version%-*}
dest="$root/pugixml-$upstream"
if [ -f "$dest/src/pugixml.cpp" ]; then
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
apt-get "${apt_opts[@]}" update -qq >&2
work="$root/.pugixml-download"
rm -rf "$work" && mkdir -p "$work"
(cd "$work" && apt-get "${apt_opts[@]}" source -qq "pugixml=$version" >&2)
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'pugixml-*' | head -n 1)
[ -f "$unpacked/src/pugixml.cpp" ] || { echo "pugixml source not found in $work" >&2; exit 1; }
rm -rf "$dest"
mv "$unpacked" "$dest"
rm -rf "$work"
echo "$dest"
