#!/usr/bin/env python3
"""Checks the rankings page against the reports it stands beside.

Serves DIR (which holds index.html and the JSON document) on 127.0.0.1, lets
headless Chromium load the page and dumps its DOM, then checks that

  - every row of the page's weekly and all-time tables is the row the .txt
    report shows (rank, name, members, files, bytes, read from the fixed
    columns of the default row layout), and the totals are the footer's;
  - every table, this week's and each kept week's (chosen with ?week=DAY),
    shows exactly the document's rows and totals, figures dotted as the
    reports dot them, from the decimal strings;
  - a kept week given with --week matches its own .txt reports too.

A report prints a figure in a column of fixed width and cuts what does not
fit; such a cell only has to begin with what the report shows.

Exit status: 0 when everything matches, 1 with one line per failure, 77 when
chromium is not installed, 2 for a wrong command line.
  check_page.py DIR --weekly W.txt --alltime A.txt [--json NAME]
                [--week FIRSTDAY W.txt A.txt]... [--screenshot PNG]
"""

import argparse
import ctypes
import html.parser
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
CHROMIUM_TIMEOUT = 60
FIELDS = ("rank", "name", "members", "files", "bytes")
TOTALS = ("uploaded_bytes", "downloaded_bytes", "groups", "uploaded_files",
          "downloaded_files", "members")
RULE = "-" * 79


def dotted(digits):
    """'1234567' -> '1.234.567', as the reports print figures."""
    groups = []
    while len(digits) > 3:
        groups.insert(0, digits[-3:])
        digits = digits[:-3]
    return ".".join([digits] + groups)


# ---------------------------------------------------------------- the page --


class PageParser(html.parser.HTMLParser):
    """Collects, by table id, each body row's data-field cells, the totals
    lists (data-total), the week list's option values and the status line."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables = {}
        self.totals = {}
        self.options = []
        self.status = ""
        self._table = None
        self._in_body = False
        self._row = None
        self._cell = None  # (dict, key) the text goes to
        self._dl = None
        self._in_status = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self._table = self.tables.setdefault(a.get("id", ""), [])
        elif tag == "tbody" and self._table is not None:
            self._in_body = True
        elif tag == "tr" and self._in_body:
            self._row = {}
            self._table.append(self._row)
        elif tag == "td" and self._row is not None and "data-field" in a:
            self._cell = (self._row, a["data-field"])
            self._row[a["data-field"]] = ""
        elif tag == "dl" and a.get("id", "").endswith("-totals"):
            self._dl = self.totals.setdefault(a["id"][: -len("-totals")], {})
        elif tag == "dd" and self._dl is not None and "data-total" in a:
            self._cell = (self._dl, a["data-total"])
            self._dl[a["data-total"]] = ""
        elif tag == "option":
            self.options.append(a.get("value", ""))
        elif a.get("id") == "status":
            self._in_status = True

    def handle_endtag(self, tag):
        if tag in ("td", "dd"):
            self._cell = None
        elif tag == "tr":
            self._row = None
        elif tag == "tbody":
            self._in_body = False
        elif tag == "table":
            self._table = None
        elif tag == "dl":
            self._dl = None
        elif tag == "p":
            self._in_status = False

    def handle_data(self, data):
        if self._cell is not None:
            target, key = self._cell
            target[key] += data
        if self._in_status:
            self.status += data


def page_rows(table_rows):
    """The rows that carry figures (an empty ranking shows a note instead)."""
    return [r for r in table_rows if r]


# ------------------------------------------------------------- the reports --


class ReportError(Exception):
    pass


def cut(text, start, width):
    return text[start:start + width]


def report_row(line):
    """Rank, name and figures of a row laid out as
    '%02ld. %-31.31s %11.11s %15.15s %15.15s', each with its column width
    (None for the rank, whose column grows)."""
    dot = line.find(". ")
    if dot < 1 or not line[:dot].isdigit():
        raise ReportError("not a row of the default layout: " + repr(line))
    rest = line[dot + 2:]
    if len(rest) != 75 or rest[31] != " " or rest[43] != " " or rest[59] != " ":
        raise ReportError("not a row of the default layout: " + repr(line))
    return {
        "rank": (line[:dot], None),
        "name": (cut(rest, 0, 31).rstrip(" "), 31),
        "members": (cut(rest, 32, 11).lstrip(" "), 11),
        "files": (cut(rest, 44, 15).lstrip(" "), 15),
        "bytes": (cut(rest, 60, 15).lstrip(" "), 15),
    }


def footer_figures(lines):
    """The six totals of the default footer, each with its column width."""
    if len(lines) < 2:
        raise ReportError("the footer has fewer than two lines")
    first, second = lines[0], lines[1]
    labels = [(first, 0, "Uploaded Bytes: ", 14), (first, 30, " Downloaded Bytes: ", 14),
              (first, 63, " Groups : ", 6), (second, 0, "Uploaded Files: ", 14),
              (second, 30, " Downloaded Files: ", 14), (second, 63, " Members: ", 6)]
    figures = {}
    for key, (line, at, label, width) in zip(TOTALS, labels):
        start = at + len(label)
        if line[at:start] != label or len(line) < start + width:
            raise ReportError("not the default footer: " + repr(line))
        figures[key] = (cut(line, start, width).lstrip(" "), width)
    return figures


def read_report(path):
    """A default .txt report: its rows and its footer's totals."""
    with open(path, "rb") as f:
        lines = f.read().decode("cp437").split("\n")
    rules = [i for i, line in enumerate(lines) if line == RULE]
    if len(rules) < 2:
        raise ReportError(path + ": not a default report (no two rules)")
    try:
        rows = [report_row(line) for line in lines[rules[0] + 1:rules[1]]]
        return rows, footer_figures(lines[rules[1] + 1:])
    except ReportError as e:
        raise ReportError(path + ": " + str(e)) from None


# ------------------------------------------------------------ the document --


def document_rows(ranking):
    rows = []
    for r in ranking.get("rows", []):
        rows.append({"rank": "%02d" % r["rank"], "name": r["name"],
                     "members": dotted(str(r["members"])), "files": dotted(str(r["files"])),
                     "bytes": dotted(r["bytes_text"])})
    return rows


def document_totals(ranking):
    t = ranking.get("totals", {})
    return {k: dotted(t.get(k + "_text", str(t.get(k)))) for k in TOTALS}


def document_faults(doc):
    """Byte counts whose integer and string forms disagree."""
    faults = []

    def check(where, obj, key):
        if key + "_text" in obj and str(obj.get(key)) != obj[key + "_text"]:
            faults.append("document: %s: %s is %r but %s_text is %r"
                          % (where, key, obj.get(key), key, obj[key + "_text"]))

    rankings = [("", doc)] + [(w.get("first", "?") + " ", w) for w in doc.get("weeks", [])]
    for prefix, holder in rankings:
        for kind in ("weekly", "alltime"):
            ranking = holder.get(kind, {})
            for row in ranking.get("rows", []):
                check(prefix + kind + " row " + str(row.get("rank")), row, "bytes")
            for key in ("uploaded_bytes", "downloaded_bytes"):
                check(prefix + kind + " totals", ranking.get("totals", {}), key)
    return faults


# ------------------------------------------------------------ comparing --


def shown_as(page_text, report_text, width):
    """A report cell cut at its width only has to start the page's text."""
    if page_text == report_text:
        return True
    return (width is not None and len(report_text) == width and len(page_text) > width
            and page_text.startswith(report_text))


def compare_with_report(where, page, report):
    rows, totals = report
    faults = []
    got = page_rows(page["rows"])
    if len(got) != len(rows):
        faults.append("%s: the page shows %d rows, the report %d" % (where, len(got), len(rows)))
    for n, (mine, theirs) in enumerate(zip(got, rows), 1):
        for field in FIELDS:
            text, width = theirs[field]
            if not shown_as(mine.get(field, "").rstrip(" "), text, width):
                faults.append("%s: row %d %s is %r on the page, %r in the report"
                              % (where, n, field, mine.get(field), text))
    for key, (text, width) in totals.items():
        if not shown_as(page["totals"].get(key, ""), text, width):
            faults.append("%s: total %s is %r on the page, %r in the report"
                          % (where, key, page["totals"].get(key), text))
    return faults


def compare_with_document(where, page, ranking):
    faults = []
    want = document_rows(ranking)
    got = page_rows(page["rows"])
    if len(got) != len(want):
        faults.append("%s: the page shows %d rows, the document %d" % (where, len(got), len(want)))
    for n, (mine, theirs) in enumerate(zip(got, want), 1):
        for field in FIELDS:
            if mine.get(field) != theirs[field]:
                faults.append("%s: row %d %s is %r on the page, %r in the document"
                              % (where, n, field, mine.get(field), theirs[field]))
    for key, text in document_totals(ranking).items():
        if page["totals"].get(key) != text:
            faults.append("%s: total %s is %r on the page, %r in the document"
                          % (where, key, page["totals"].get(key), text))
    return faults


# ------------------------------------------------------ server and browser --


def die_with_parent():
    """Run in each child before exec: a kill of this check that no handler
    sees (SIGKILL from a test runner's timeout) still takes the child down."""
    pr_set_pdeathsig = 1
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_pdeathsig, signal.SIGKILL)


def stop_on_signal(signum, frame):
    raise SystemExit("check_page: stopped by signal %d" % signum)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """python3 -m http.server on DIR, stopped however the check ends."""

    def __init__(self, directory):
        self.directory = directory
        self.proc = None
        self.port = None

    def __enter__(self):
        for _ in range(5):  # the port may be taken between the look and the bind
            self.port = free_port()
            self.proc = subprocess.Popen(
                [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                 self.directory, str(self.port)],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                preexec_fn=die_with_parent)
            if self._wait_ready():
                return self
            self.stop()
        raise RuntimeError("the web server did not start")

    def _wait_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=5)
        self.proc = None

    def __exit__(self, *exc):
        self.stop()


def chromium(binary, extra, url):
    """Runs headless Chromium once in a fresh profile; returns its stdout.
    Chromium starts helpers in its own session; all of them go at the end."""
    profile = tempfile.mkdtemp(prefix="check_page-")
    args = [binary, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--virtual-time-budget=5000"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    proc = subprocess.Popen(args + extra + [url], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True,
                            preexec_fn=die_with_parent)
    try:
        out, _ = proc.communicate(timeout=CHROMIUM_TIMEOUT)
    except subprocess.TimeoutExpired:
        raise RuntimeError("chromium took longer than %d s on %s" % (CHROMIUM_TIMEOUT, url))
    finally:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
        shutil.rmtree(profile, ignore_errors=True)
    if proc.returncode != 0:
        raise RuntimeError("chromium exited with status %d on %s" % (proc.returncode, url))
    return out.decode("utf-8", "replace")


def load_page(binary, url):
    parser = PageParser()
    parser.feed(chromium(binary, ["--dump-dom"], url))
    parser.close()
    return parser


def views(parser):
    return {kind: {"rows": parser.tables.get(kind, []), "totals": parser.totals.get(kind, {})}
            for kind in ("weekly", "alltime")}


# ------------------------------------------------------------------ main --


def parse_args(argv):
    p = argparse.ArgumentParser(description="Checks the rankings page against the reports.")
    p.add_argument("dir", help="directory with index.html and the JSON document")
    p.add_argument("--json", default="clanrank.json", help="the document's name in DIR")
    p.add_argument("--weekly", required=True, help="this week's .txt report")
    p.add_argument("--alltime", required=True, help="the all-time .txt report")
    p.add_argument("--week", nargs=3, action="append", default=[],
                   metavar=("FIRSTDAY", "WEEKLY", "ALLTIME"),
                   help="a kept week's .txt reports")
    p.add_argument("--screenshot", metavar="PNG", help="also save a picture of the page")
    return p.parse_args(argv)


def check_view(parser, where, ranking_holder, reports):
    faults = []
    if parser.status.strip():
        faults.append("%s: the page says %r" % (where, parser.status.strip()))
    shown = views(parser)
    for kind in ("weekly", "alltime"):
        if kind not in parser.tables:
            faults.append("%s: the page has no %s table" % (where, kind))
            continue
        label = "%s %s" % (where, kind)
        faults += compare_with_document(label, shown[kind], ranking_holder.get(kind, {}))
        if reports:
            faults += compare_with_report(label, shown[kind], reports[kind])
    return faults


def run(args, binary):
    with open(os.path.join(args.dir, args.json), encoding="utf-8") as f:
        doc = json.load(f)
    current = {"weekly": read_report(args.weekly), "alltime": read_report(args.alltime)}
    kept_reports = {first: {"weekly": read_report(w), "alltime": read_report(a)}
                    for first, w, a in args.week}
    kept = {w["first"]: w for w in doc.get("weeks", [])}
    faults = document_faults(doc)
    faults += ["--week %s: the document keeps no such week" % first
               for first in kept_reports if first not in kept]
    with Server(args.dir) as server:
        base = "http://127.0.0.1:%d/index.html?json=%s" % (server.port, args.json)
        page = load_page(binary, base)
        faults += check_view(page, "this week", doc, current)
        want_options = [""] + [w["first"] for w in doc.get("weeks", [])]
        if page.options != want_options:
            faults.append("the week list offers %r, the document keeps %r"
                          % (page.options[1:], want_options[1:]))
        for first, week in kept.items():
            page = load_page(binary, base + "&week=" + first)
            faults += check_view(page, "week " + first, week, kept_reports.get(first))
        if args.screenshot:
            chromium(binary, ["--screenshot=" + os.path.abspath(args.screenshot),
                              "--window-size=900,1100", "--hide-scrollbars"], base)
    return faults


def main(argv):
    args = parse_args(argv)
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, stop_on_signal)  # so the server and chromium are stopped
    binary = shutil.which("chromium")
    if binary is None:
        print("check_page: chromium is not installed; skipped")
        return SKIP
    try:
        faults = run(args, binary)
    except (OSError, ValueError, KeyError, TypeError, ReportError, RuntimeError) as e:
        faults = ["check_page: %s" % e]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
