#!/usr/bin/env bash
# Makes a plain HTML copy of an ANSI report for a web server, from cron right
# after clanrank:
#   gfx-to-html.sh /srv/bbs/display/groups.gfx /var/www/html/groups.html
# The report begins by clearing the caller's screen (ESC[2J ESC[H), which
# means nothing on a web page and which not every aha drops, so that goes
# first; the rest is CP437 with colours, which iconv and aha (Debian packages
# libc-bin and aha) turn into UTF-8 HTML.
# The page is written beside its final name and renamed, so the web server
# never sends half of one, and a report that cannot be read leaves the last
# page in place.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: gfx-to-html.sh REPORT.gfx PAGE.html [TITLE]" >&2
  exit 2
fi
gfx=$1 html=$2 title=${3:-Group rankings}
tmp=$(mktemp "$html.XXXXXX")
trap 'rm -f "$tmp"' EXIT
sed -e 's/\x1b\[2J\x1b\[H//' "$gfx" | iconv -f CP437 -t UTF-8 | aha --black --title "$title" >"$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$html"
trap - EXIT
