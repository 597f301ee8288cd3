#!/usr/bin/env bash
# Checks the manual page, builds the Debian package in a temporary directory
# and checks it: lintian without errors or warnings, the contents, the
# hardening of the binary, and the systemd examples' sandbox.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh debhelper lintian mandoc groff-base systemd binutils

fail() {
  echo "check-package: $*" >&2
  exit 1
}

# The manual page: no complaint from mandoc, groff or man, and no line of
# the page as man shows it on an 80-column terminal wider than that.
lint=$(mandoc -Tlint doc/clanrank.1 2>&1) || true
[ -z "$lint" ] || fail "mandoc -Tlint doc/clanrank.1:"$'\n'"$lint"
lint=$(groff -ww -man -z doc/clanrank.1 2>&1) || true
[ -z "$lint" ] || fail "groff -ww -man -z doc/clanrank.1:"$'\n'"$lint"
lint=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l doc/clanrank.1 2>&1 >/dev/null)
[ -z "$lint" ] || fail "man --warnings doc/clanrank.1:"$'\n'"$lint"
wide=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l doc/clanrank.1 2>/dev/null | col -bx |
  perl -CSD -ne 'print if length > 81')
[ -z "$wide" ] || fail "clanrank.1 has lines wider than 80 columns:"$'\n'"$wide"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
changes=$(scripts/build-package.sh "$out")
deb=${changes%.changes}.deb
[ -f "$deb" ] || fail "no $deb"
ls "$out"/clanrank-dbgsym_*.deb >/dev/null 2>&1 || fail "no debug-symbols package"

# Every tag lintian still shows (info, pedantic) is explained in HACKING.md's
# "Debian package". It runs as root here, as CI does, and says so on
# standard error.
rc=0
tags=$(timeout 600 lintian --info --display-info --pedantic --fail-on error,warning "$changes" 2>/dev/null) || rc=$?
echo "lintian: ${tags:-no tags}"
[ "$rc" -eq 0 ] && ! grep -qE '^[EW]: ' <<<"$tags" || fail "lintian reports errors or warnings"

contents=$(dpkg-deb --contents "$deb")
contents=$(awk '{print $NF}' <<<"$contents")
doc=./usr/share/doc/clanrank
for f in ./usr/bin/clanrank ./usr/share/man/man1/clanrank.1.gz "$doc"/copyright \
  "$doc"/changelog.Debian.gz "$doc"/README.md "$doc"/examples/bx-clanrank.cfg \
  "$doc"/examples/cron.d/clanrank "$doc"/examples/clanrank.service "$doc"/examples/clanrank.timer \
  "$doc"/examples/web/index.html "$doc"/examples/bbs/data/userbase.dat \
  "$doc"/examples/bbs/configs/bx-clanrank.cfg; do
  grep -qxF "$f" <<<"$contents" || fail "$deb lacks $f"
done
! grep -E '^\./etc/' <<<"$contents" || fail "$deb installs into /etc: nothing is enabled by default"

root="$out/root"
dpkg-deb -x "$deb" "$root"
# Every link of the installed README names a file of the package.
for link in $(grep -oE '\]\([^)#:]+\)' "$root/usr/share/doc/clanrank/README.md" |
  sed 's/^](\(.*\))$/\1/' | sort -u); do
  grep -qxF "$doc/$link" <<<"$contents" || fail "the installed README.md links to $link, which $deb lacks"
done
bin="$root/usr/bin/clanrank"
# What hardening-check (devscripts) looks at, read with binutils alone.
header=$(readelf -h "$bin")
segments=$(readelf -lW "$bin")
dynamic=$(readelf -dW "$bin")
imports=$(readelf --dyn-syms -W "$bin")
sections=$(readelf -SW "$bin")
grep -q 'Type: *DYN' <<<"$header" || fail "not a position-independent executable"
grep -q GNU_RELRO <<<"$segments" || fail "no RELRO segment"
grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "not linked with BIND_NOW"
grep -q __stack_chk_fail <<<"$imports" || fail "no stack protector"
grep -qE '__[a-z]+_chk@' <<<"$imports" || fail "no fortified functions"
! grep -qE '\.symtab|\.debug_' <<<"$sections" || fail "binary not stripped"

# The service's sandbox must rate OK or better. verify checks that ExecStart
# names an executable and Documentation a manual page: point both at the
# package's files, since clanrank need not be installed on this machine.
rating=$(timeout 120 systemd-analyze security --offline=true examples/clanrank.service 2>&1)
rating=${rating##*$'\n'}
echo "$rating"
grep -qE ' (PERFECT|SAFE|OK) ' <<<"$rating" || fail "clanrank.service rates worse than OK"
units="$out/units"
mkdir "$units"
sed "s|/usr/bin/clanrank|$bin|" examples/clanrank.service >"$units/clanrank.service"
cp examples/clanrank.timer "$units/"
verify=$(MANPATH="$root/usr/share/man" timeout 120 systemd-analyze verify "$units"/clanrank.{service,timer} 2>&1) ||
  fail "systemd-analyze verify:"$'\n'"$verify"
[ -z "$verify" ] || fail "systemd-analyze verify:"$'\n'"$verify"

echo "package check: $(basename "$deb") is lintian-clean, hardened and stripped, and holds the binary, the manual page, copyright, changelog and examples"
