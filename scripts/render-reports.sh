#!/usr/bin/env bash
# Regenerates doc/reports.png, the picture at the top of README: the sample
# installation's all-time report above its weekly report, as a caller's ANSI
# terminal shows them (80 columns, the PC's 8x16 font and 16 colours),
# rendered from the real .gfx files by ansilove.
#   scripts/render-reports.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

scripts/deps.sh ansilove
# Builds clanrank and runs it on a fresh copy of examples/bbs, its week base
# dated this week's Monday; the figures do not depend on the date.
scripts/run-sample.sh >/dev/null
display=build/sample-bbs/display

# Each report begins with ESC[2J ESC[H (clear the screen, cursor home).
# ansilove honours the clear, so the weekly report would wipe out the
# all-time one above it: drop the two sequences, and put a blank line
# between the reports. ansilove draws no underline (SGR 4), so the header's
# first line, underlined blanks, shows as an empty line.
ansi=$(mktemp --suffix=.ans)
trap 'rm -f "$ansi"' EXIT
{
  sed -e 's/\x1b\[2J\x1b\[H//' "$display/groups.gfx"
  echo
  sed -e 's/\x1b\[2J\x1b\[H//' "$display/weekgroups.gfx"
} >"$ansi"
ansilove -q -c 80 -o doc/reports.png "$ansi" >/dev/null
echo "doc/reports.png: $(file -b doc/reports.png)"
