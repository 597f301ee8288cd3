#!/usr/bin/env python3
"""Shows that check_page.py fails the faults a rankings page could have.

Each case copies examples/web/index.html and the sample files into a fresh
directory, plants one fault (an edit of the page or of a report), runs
check_page.py on it and expects status 1 with a line that names the fault.
A page that inserts names as markup, dots the rounded integer instead of the
byte count's digits, ignores ?week=, or prints ranks unpadded must each fail;
so must one that gets a row's movement wrong, draws the chart's groups, weeks
or figures wrongly, hides the bytes or crowds the chart at 390 px, or offers
no way in when opened as a file. A few cases run at a time, each with a
deadline, and a case past it is stopped with SIGTERM, which check_page.py
turns into stopping its server and Chromium and removing its files.

Exit status: 0 when every case fails as it should, 1 otherwise, 77 when
chromium is not installed.
  check_page_faults.py REPO_ROOT
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = "2026-12-14"
CASE_TIMEOUT = 90
AT_A_TIME = min(4, os.cpu_count() or 1)

# (what is wrong, file, text replaced, replacement, a line of the output)
CASES = [
    ("names inserted as markup", "index.html",
     "node.textContent = text;", "node.innerHTML = text;",
     "row 3 name is 'Razor & Co' on the page"),
    ("bytes dotted from the rounded integer", "index.html",
     "figure(row.bytes_text, row.bytes)", "figure(undefined, row.bytes)",
     "'9.007.199.254.740.992' on the page, '9.007.199.254.740.993' in the document"),
    ("?week= ignored", "index.html",
     'const wanted = new URLSearchParams(location.search).get("week");', "const wanted = null;",
     "week 2026-12-14 weekly: row 1 name is 'Nova' on the page, 'elite' in the report"),
    ("ranks printed unpadded", "index.html",
     'String(row.rank).padStart(2, "0")', "String(row.rank)",
     "this week weekly: row 1 rank is '1' on the page, '01' in the report"),
    ("a weekly report whose figure differs", "sample.txt",
     "1.506.454.272", "1.506.454.271",
     "this week weekly: row 1 bytes is '1.506.454.272' on the page, '1.506.454.271' in the report"),
    ("a total the page leaves out", "index.html",
     '["groups", "Groups"], ', "",
     "total groups is None on the page"),
    ("rising shown as falling", "index.html",
     'return { kind: "up", text: "\\u25b2 "', 'return { kind: "up", text: "\\u25bc "',
     "this week weekly: row 1 movement is '\u25bc 3' on the page, '\u25b2 3' in the document"),
    ("a group new to the list shown without movement", "index.html",
     'if (before === null) return { kind: "new", text: "new", label: "new to the list" };',
     "if (before === null) return null;",
     "this week weekly: row 5 movement is '' on the page, 'new' in the document"),
    ("movement without its label", "index.html",
     'role: "img", "aria-label": move.label', 'role: "img"',
     "row 1 movement's label is None on the page, 'up 3 places' in the document"),
    ("movement shown for a document without previous_rank", "index.html",
     "const moves = weekly && rows.some(", "const moves = weekly || rows.some(",
     "from a file weekly: the page shows movement, the document gives none"),
    ("the board left out of the heading", "index.html",
     'getElementById("title").textContent = board || "Group rankings";',
     'getElementById("title").textContent = "Group rankings";',
     "this week: the page's heading is 'Group rankings', the board is 'The Sample Board'"),
    ("names told apart by the case of ASCII letters", "index.html",
     'return String(name).replace(/[A-Z]/g, (c) => c.toLowerCase());', "return String(name);",
     "chart: the page follows ['Ph\\x01oenix', 'Nova', 'Dreamers', 'ELITE', 'Elite']"),
    ("names folded beyond ASCII", "index.html",
     'return String(name).replace(/[A-Z]/g, (c) => c.toLowerCase());',
     "return String(name).toLowerCase();",
     "'Dreamers', 'Señores'], the document's top groups are"),
    ("a group missing from a full list drawn as 0", "index.html",
     'w.full ? null : "0"', '"0"',
     "chart: 'Ph\\x01oenix' in week 2026-11-02 is '0' on the page, unknown in the document"),
    ("a group missing from a short list drawn as a gap", "index.html",
     'w.full ? null : "0"', "null",
     "chart: 'Ph\\x01oenix' in week 2026-11-09 is unknown on the page, '0' in the document"),
    ("the chart's bytes from the rounded integer", "index.html",
     "const digits = digitsOf(row.bytes_text, row.bytes);",
     "const digits = digitsOf(undefined, row.bytes);",
     "is '9007199254740992' on the page, '9007199254740993' in the document"),
    ("the newest week drawn on the left", "index.html",
     "x: (i) => (weeks > 1 ? left + i * spacing", "x: (i) => (weeks > 1 ? right - i * spacing",
     "chart: the weeks are drawn left to right at"),
    ("bytes drawn upside down", "index.html",
     "y: (digits) => bottom - (Number", "y: (digits) => CHART.top + (Number",
     "bytes in 2026-12-07 are drawn below"),
    ("a gap shown as 0 to screen readers", "index.html",
     'digits === null ? "unknown" : dotted(digits)', 'digits === null ? "0" : dotted(digits)',
     "chart table: 'Ph\\x01oenix' in week 2026-11-02 is '0' on the page, 'unknown'"),
    ("every week labelled however narrow", "index.html",
     "labelEvery: weeks > 1 ? Math.max(", "labelEvery: weeks > 1 ? 1 + 0 * Math.max(",
     "390 px: the chart's labels 2026-11-02 and 2026-11-09 overlap"),
    ("the bytes behind a sideways scroll at 390 px", "index.html",
     "    table { min-width: 0; }\n", "",
     "390 px: div scrolls sideways"),
    ("the chart left as wide as it was drawn", "index.html",
     'window.addEventListener("resize",', 'window.addEventListener("no such event",',
     "390 px: the chart is off the screen"),
    ("no file chooser where the fetch fails", "index.html",
     'document.getElementById("chooser").hidden = false;', "",
     "from a file: the page shows no labelled file chooser"),
    ("a chosen file that is never read", "index.html",
     'addEventListener("change", fileChosen);', 'addEventListener("change", () => {});',
     "from a file: the chosen file's rankings took longer than"),
]


def plant(directory, name, old, new):
    path = os.path.join(directory, name)
    with open(path, "rb") as f:
        text = f.read()
    if old.encode() not in text:
        raise SystemExit("check_page_faults: %s no longer holds %r" % (name, old))
    with open(path, "wb") as f:
        f.write(text.replace(old.encode(), new.encode(), 1))


def check(directory):
    args = [sys.executable, os.path.join(HERE, "check_page.py"), directory, "--json",
            "sample.json", "--weekly", os.path.join(directory, "sample.txt"), "--alltime",
            os.path.join(directory, "sample-alltime.txt"), "--week", KEPT,
            os.path.join(directory, "sample-%s.txt" % KEPT),
            os.path.join(directory, "sample-%s-alltime.txt" % KEPT)]
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        out, _ = proc.communicate(timeout=CASE_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.terminate()
        try:
            out, _ = proc.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate(timeout=15)
        return -1, "(stopped after %d s)\n%s" % (CASE_TIMEOUT, out)
    return proc.returncode, out


def fresh_copy(root, into):
    shutil.copy(os.path.join(root, "examples", "web", "index.html"), into)
    for name in os.listdir(HERE):
        if name.startswith("sample"):
            shutil.copy(os.path.join(HERE, name), into)


def run_case(root, case):
    what, name, old, new, expected = case
    with tempfile.TemporaryDirectory(prefix="check_page_faults-") as directory:
        fresh_copy(root, directory)
        plant(directory, name, old, new)
        status, out = check(directory)
    if status == 77:
        return None
    if status != 1 or expected not in out:
        return "%s: check_page.py gave status %d without %r:\n%s" % (what, status, expected, out)
    return ""


def main(argv):
    if len(argv) != 1:
        print("usage: check_page_faults.py REPO_ROOT")
        return 2
    if shutil.which("chromium") is None:
        print("check_page_faults: chromium is not installed; skipped")
        return 77
    with concurrent.futures.ThreadPoolExecutor(AT_A_TIME) as pool:
        results = list(pool.map(lambda case: run_case(argv[0], case), CASES))
    if None in results:
        return 77
    failures = [result for result in results if result]
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
