#!/usr/bin/env bash
# Regenerates doc/web.png, the rankings web page (examples/web/index.html) as
# headless Chromium shows it 900 px wide, the whole page, on what clanrank
# really writes: the sample installation (scripts/run-sample.sh's
# build/sample-bbs) run over seven weeks under faketime, its users uploading
# between the runs, so that six finished weeks are kept and the page's chart
# has a line to draw for each of its groups. The picture is made only from a
# page that tests/system/web/check_page.py has just found to show exactly the
# rows of the .txt reports beside it, this week's and each kept week's.
# Everything is made under build/, nothing in /tmp.
#   scripts/web-screenshot.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

picture=doc/web.png
scripts/deps.sh chromium
scripts/run-sample.sh >/dev/null  # builds clanrank, makes a fresh build/sample-bbs
bbs="$top/build/sample-bbs"
clanrank="$top/build/release/clanrank"
site="$top/build/web-screenshot"
rm -rf "$site"
mkdir -p "$site/scratch"
cp examples/web/index.html "$site/index.html"

# Fixed days, so that the picture is the same whenever it is made: the week
# base dated to Monday 2026-11-09 (day numbers count days since 1970-01-01).
mondays=(2026-11-09 2026-11-16 2026-11-23 2026-11-30 2026-12-07 2026-12-14 2026-12-21)
first=$(( $(date -u -d "${mondays[0]}" +%s) / 86400 ))
python3 - "$bbs/data/clanrank.week" "$first" <<'EOF'
import sys
with open(sys.argv[1], "r+b") as f:
    f.write(int(sys.argv[2]).to_bytes(4, "little"))
EOF

# Every user with uploads so far uploads and downloads some more, a different
# amount each time, so the weekly rankings differ from week to week.
upload() {
  python3 - "$bbs/data/userbase.dat" "$1" <<'EOF'
import sys
RECORD = 316
UL, DL, ULFILES, DLFILES = 192, 200, 208, 210  # doc/formats.md, "User base"


def add(data, at, width, more):
    value = int.from_bytes(data[at:at + width], "little") + more
    data[at:at + width] = min(value, 256**width - 1).to_bytes(width, "little")


path, step = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as f:
    data = bytearray(f.read())
for n in range(len(data) // RECORD):
    at = n * RECORD
    if int.from_bytes(data[at + UL:at + UL + 8], "little") == 0:
        continue
    up = ((n * 37 + step * 11) % 17) * 23_456_789
    down = ((n * 13 + step * 7) % 11) * 41_234_567
    add(data, at + UL, 8, up)
    add(data, at + ULFILES, 2, up // 2_000_000)
    add(data, at + DL, 8, down)
    add(data, at + DLFILES, 2, down // 3_000_000)
with open(path, "wb") as f:
    f.write(data)
EOF
}

faketimelib=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -n 1)
run() {
  env TZ=UTC LD_PRELOAD="$faketimelib" FAKETIME="@$1" BRINDLEX="$bbs" "$clanrank" -l 10 \
    -o "$bbs/display/groups" -w "$bbs/display/weekgroups" --json "$site/clanrank.json"
}
# A week's end writes the finished week's reports: kept for the check.
keepreports() {
  cp "$bbs/display/weekgroups.txt" "$site/$1-weekly.txt"
  cp "$bbs/display/groups.txt" "$site/$1-alltime.txt"
}

# Each week: a run on its Wednesday, then the run on the next Monday that
# ends it; then this week's Wednesday evening.
step=0
weeks=()
for ((w = 0; w + 1 < ${#mondays[@]}; w++)); do
  step=$((step + 1)) && upload $step && run "$(date -u -d "${mondays[w]} + 2 days" +%F) 12:00:00"
  step=$((step + 1)) && upload $step && run "${mondays[w + 1]} 00:30:00"
  keepreports "${mondays[w]}"
  weeks+=(--week "${mondays[w]}" "$site/${mondays[w]}-weekly.txt" "$site/${mondays[w]}-alltime.txt")
done
step=$((step + 1)) && upload $step && run "2026-12-23 18:40:00"
ls "$bbs/data/weeks"

TMPDIR="$site/scratch" python3 tests/system/web/check_page.py "$site" --json clanrank.json \
  --weekly "$bbs/display/weekgroups.txt" --alltime "$bbs/display/groups.txt" "${weeks[@]}" \
  --screenshot "$picture"
rm -rf "$site"
echo "$picture: $(file -b "$picture")"
