#!/usr/bin/env python3
"""Checks examples/web/gfx-to-html.sh, the aha recipe for an HTML copy of the
ANSI report.

On the hand-made sample.gfx (or on the report given, a run's real output),
the page's text must be its .txt twin exactly
(every row's rank, name and figures, the CP437 name as UTF-8, a name that
looks like markup shown as text) with no ESC byte left, readable by a web
server, and no temporary file beside it. A report that cannot be read must
leave the previous page as it was.

Exit status: 0 on success, 1 with one line per failure, 77 when aha is not
installed.
  check_aha.py REPO_ROOT [REPORT.gfx REPORT.txt]
"""

import html.parser
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = "\x1b[2J\x1b[H"


class PreText(html.parser.HTMLParser):
    """The text inside <pre>, entities resolved."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = ""
        self._depth = 0

    def handle_starttag(self, tag, attrs):
        self._depth += tag == "pre"

    def handle_endtag(self, tag):
        self._depth -= tag == "pre"

    def handle_data(self, data):
        if self._depth > 0:
            self.text += data


def convert(script, gfx, page):
    return subprocess.run([script, gfx, page], capture_output=True, timeout=30).returncode


def check_sample(script, directory, gfx, txt):
    faults = []
    page = os.path.join(directory, "groups.html")
    status = convert(script, gfx, page)
    if status != 0:
        return ["the report: gfx-to-html.sh exited with status %d" % status]
    with open(page, "rb") as f:
        raw = f.read()
    if b"\x1b" in raw:
        faults.append("the page holds an ESC byte at offset %d" % raw.index(b"\x1b"))
    parser = PreText()
    parser.feed(raw.decode("utf-8"))
    parser.close()
    with open(txt, "rb") as f:
        want = f.read().decode("cp437").replace(CLEAR, "", 1)
    got = parser.text[1:] if parser.text.startswith("\n") else parser.text  # <pre>'s own newline
    for n, (mine, theirs) in enumerate(zip(got.split("\n"), want.split("\n")), 1):
        if mine != theirs:
            faults.append("line %d of the page is %r, the report's is %r" % (n, mine, theirs))
    if got.count("\n") != want.count("\n"):
        faults.append("the page has %d lines, the report %d" % (got.count("\n"), want.count("\n")))
    if stat.S_IMODE(os.stat(page).st_mode) & 0o444 != 0o444:
        faults.append("the page is not readable by all")
    if os.listdir(directory) != ["groups.html"]:
        faults.append("left beside the page: %r" % sorted(os.listdir(directory)))
    return faults


def check_unreadable_report(script, directory, gfx, txt):
    page = os.path.join(directory, "groups.html")
    with open(page, "w") as f:
        f.write("the last good page")
    status = convert(script, os.path.join(directory, "no-such.gfx"), page)
    faults = []
    if status == 0:
        faults.append("a missing report: gfx-to-html.sh exited with status 0")
    with open(page) as f:
        if f.read() != "the last good page":
            faults.append("a missing report replaced the last page")
    if os.listdir(directory) != ["groups.html"]:
        faults.append("a missing report left %r" % sorted(os.listdir(directory)))
    return faults


def main(argv):
    if len(argv) not in (1, 3):
        print("usage: check_aha.py REPO_ROOT [REPORT.gfx REPORT.txt]")
        return 2
    gfx, txt = argv[1:] if len(argv) == 3 else (os.path.join(HERE, "sample.gfx"),
                                                os.path.join(HERE, "sample.txt"))
    if shutil.which("aha") is None or shutil.which("iconv") is None:
        print("check_aha: aha or iconv is not installed; skipped")
        return 77
    script = os.path.join(argv[0], "examples", "web", "gfx-to-html.sh")
    faults = []
    for check in (check_sample, check_unreadable_report):
        with tempfile.TemporaryDirectory(prefix="check_aha-") as directory:
            try:
                faults += check(script, directory, gfx, txt)
            except (OSError, UnicodeDecodeError, subprocess.TimeoutExpired) as e:
                faults.append("%s: %s" % (check.__name__, e))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
