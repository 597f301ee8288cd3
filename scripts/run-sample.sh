#!/usr/bin/env bash
# Builds clanrank and runs it on a fresh copy of the sample installation in
# examples/bbs (the repository itself stays untouched), then shows the
# all-time and the weekly report as a caller's terminal would.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target clanrank >/dev/null

bbs="$top/build/sample-bbs"
rm -rf "$bbs"
cp -r examples/bbs "$bbs"
mkdir -p "$bbs/display"

# Date the sample week base to this week's Monday, so the run shows a week
# in progress (day numbers count days since 1970-01-01 UTC; day 2923 was a
# Monday).
today=$(( $(date -u +%s) / 86400 ))
monday=$(( today - (today - 2923) % 7 ))
printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((monday & 255)) $((monday >> 8 & 255)) \
  $((monday >> 16 & 255)) $((monday >> 24 & 255)))" |
  dd of="$bbs/data/clanrank.week" bs=1 count=4 conv=notrunc status=none

BRINDLEX="$bbs" build/release/clanrank -l 10 -o "$bbs/display/groups" -w "$bbs/display/weekgroups"

# The reports begin by clearing the screen; drop that here so both stay visible.
for report in groups weekgroups; do
  sed -e 's/\x1b\[2J\x1b\[H//' "$bbs/display/$report.gfx"
  echo
done
echo "Reports: $bbs/display/{groups,weekgroups}.{gfx,txt}"
echo "Group table: $bbs/data/clanrank.dat   Week base: $bbs/data/clanrank.week"
