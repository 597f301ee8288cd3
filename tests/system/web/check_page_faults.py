#!/usr/bin/env python3
"""Shows that check_page.py fails the faults a rankings page could have.

Each case copies examples/web/index.html and the sample files into a fresh
directory, plants one fault (an edit of the page or of a report), runs
check_page.py on it and expects status 1 with a line that names the fault.
A page that inserts names as markup, dots the rounded integer instead of the
byte count's digits, ignores ?week=, or prints ranks unpadded must each fail.

Exit status: 0 when every case fails as it should, 1 otherwise, 77 when
chromium is not installed.
  check_page_faults.py REPO_ROOT
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = "2026-12-14"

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
    done = subprocess.run(args, capture_output=True, text=True, timeout=100)
    return done.returncode, done.stdout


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
    failures = []
    for case in CASES:
        result = run_case(argv[0], case)
        if result is None:
            return 77
        if result:
            failures.append(result)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
