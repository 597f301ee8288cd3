#!/usr/bin/env bash
# Builds the Debian package (dpkg-buildpackage -us -uc -b) from a copy of the
# source tree, so the tree itself stays clean and the .deb, .changes and
# .buildinfo files land in OUTDIR (default build/deb/) instead of in the
# directory above the tree. Prints the path of the .changes file.
#   scripts/build-package.sh [OUTDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build/deb}" && cd "${1:-$top/build/deb}" && pwd)

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src="$out/clanrank-${version%-*}"
rm -rf "$src" "$out"/clanrank*_"$version"_*
mkdir -p "$src"
# What a fresh clone holds: no build directories, no git metadata, no
# leftovers of a dpkg-buildpackage run in the tree itself.
tar -C "$top" -cf - --exclude=./.git --exclude=./build --exclude=./sample-run \
  --exclude='./obj-*' --exclude=./debian/.debhelper --exclude=./debian/clanrank \
  --exclude=./debian/clanrank-dbgsym --exclude=./debian/files --exclude='./debian/*.substvars' \
  --exclude=./debian/debhelper-build-stamp . | tar -C "$src" -xf -

# A hang must fail, not stall CI: a build takes about a minute on two cores.
(cd "$src" && timeout 1200 dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || {
  tail -40 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; log: $out/build.log" >&2
  exit 1
}
rm -rf "$src"
ls "$out"/clanrank_"$version"_*.changes
