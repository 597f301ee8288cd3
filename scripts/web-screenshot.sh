#!/usr/bin/env bash
# Regenerates doc/web.png, the rankings web page (examples/web/index.html) as
# headless Chromium shows it at 900x1100, after checking that the page shows
# exactly the rows of the reports beside it (tests/system/web/check_page.py
# makes the picture from the page it has just checked).
#   scripts/web-screenshot.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The document the page reads and the two .txt reports it must agree with.
json=tests/system/web/sample.json
weekly_txt=tests/system/web/sample.txt
alltime_txt=tests/system/web/sample-alltime.txt
picture=doc/web.png

scripts/deps.sh chromium
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
cp examples/web/index.html "$site/index.html"
cp "$json" "$site/clanrank.json"
python3 tests/system/web/check_page.py "$site" --json clanrank.json \
  --weekly "$weekly_txt" --alltime "$alltime_txt" --screenshot "$picture"
echo "$picture: $(file -b "$picture")"
