#!/usr/bin/env bash
# README's --check example, made by a real run: the sample installation
# (examples/bbs) copied into WORK, owned by root, its week base dated Monday
# 2026-12-21; run on Sunday 2026-12-27 and checked on Monday 2026-12-28
# under faketime, the copy's path shown as /srv/bbs.
#   scripts/readme-check.sh print   CLANRANK WORK   # the example, on stdout
#   scripts/readme-check.sh update  CLANRANK WORK   # into README.md
#   scripts/readme-check.sh compare CLANRANK WORK   # status 1 when README differs
# WORK is a directory of the caller's (the test's build directory), made
# anew and removed at the end. Status 77 where the example cannot be made:
# not root, or a tree whose parents another account may change.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=$1 clanrank=$2 work=$3

[ "$(id -u)" -eq 0 ] || { echo "readme-check: the example is a root run" >&2; exit 77; }
faketimelib=$(ls /usr/lib/*/faketime/libfaketimeMT.so.1 2>/dev/null | head -n 1)
[ -n "$faketimelib" ] || { echo "readme-check: faketime is not installed" >&2; exit 77; }

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
bbs="$work/srv-bbs"
cp -r "$top/examples/bbs" "$bbs"
chown -R 0:0 "$bbs"
chmod -R go-w "$bbs"
chmod 0750 "$bbs/data"
mkdir -m 0755 "$bbs/display"
# Day 20808 is Monday 2026-12-21 (days since 1970-01-01), little-endian.
printf '\110\121\000\000' | dd of="$bbs/data/clanrank.week" bs=1 count=4 conv=notrunc status=none

at() {
  env TZ=UTC LD_PRELOAD="$faketimelib" FAKETIME="@$1" DONT_FAKE_MONOTONIC=1 BRINDLEX="$bbs" \
    "$clanrank" "${@:2}" -o "$bbs/display/groups" -w "$bbs/display/weekgroups"
}
at "2026-12-27 12:00:00" >/dev/null
example=$( (at "2026-12-28 00:30:00" --check || true) | sed "s#$bbs#/srv/bbs#g")
if ! grep -q '^identity: stays root' <<<"$example"; then
  echo "readme-check: this tree cannot show a root run:" >&2
  grep '^identity' <<<"$example" >&2
  exit 77
fi
block=$(printf '%s\n%s\n' \
  '$ BRINDLEX=/srv/bbs clanrank --check -o /srv/bbs/display/groups -w /srv/bbs/display/weekgroups' \
  "$example")

# README's example: the lines between the one that starts the command and the
# fence that closes its block.
current() {
  awk '/^\$ BRINDLEX=\/srv\/bbs clanrank --check /{on=1} on&&/^```$/{exit} on' "$top/README.md"
}
case "$mode" in
  print) printf '%s\n' "$block" ;;
  compare)
    if [ "$(current)" != "$block" ]; then
      echo "README.md's --check example is not what the program prints now:" >&2
      diff <(current) <(printf '%s\n' "$block") >&2 || true
      echo "(scripts/readme-check.sh update $clanrank $work)" >&2
      exit 1
    fi ;;
  update)
    python3 - "$top/README.md" "$block" <<'PY'
import sys
path, block = sys.argv[1], sys.argv[2]
lines = open(path).read().split("\n")
start = next(i for i, l in enumerate(lines) if l.startswith("$ BRINDLEX=/srv/bbs clanrank --check "))
end = next(i for i in range(start, len(lines)) if lines[i] == "```")
lines[start:end] = block.split("\n")
open(path, "w").write("\n".join(lines))
PY
    ;;
  *) echo "readme-check: print, update or compare" >&2; exit 2 ;;
esac
