#!/usr/bin/env bash
# Checks the manual page, the install layout and the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l doc/clanrank.1 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "clanrank.1 has warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi

cmake --workflow --preset deb >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install build/release --prefix /usr/local >/dev/null
for f in bin/clanrank share/man/man1/clanrank.1 share/doc/clanrank/examples/bx-clanrank.cfg \
  share/doc/clanrank/examples/clanrank.cron share/doc/clanrank/examples/clanrank.service \
  share/doc/clanrank/examples/clanrank.timer; do
  [ -e "$stage/usr/local/$f" ] || { echo "install lacks $f" >&2; exit 1; }
done

deb=$(ls build/release/clanrank_*.deb)
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/clanrank ./usr/share/man/man1/clanrank.1 \
  ./usr/share/doc/clanrank/examples/bx-clanrank.cfg ./usr/share/doc/clanrank/examples/clanrank.timer; do
  grep -q " $f\$" <<<"$contents" || { echo "$deb lacks $f" >&2; exit 1; }
done
echo "package check: $deb holds the binary, the manual page and the examples"
