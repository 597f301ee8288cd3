#!/usr/bin/env python3
"""Checks the rankings page against the reports it stands beside.

Serves DIR (which holds index.html and the JSON document) on 127.0.0.1, lets
headless Chromium load the page (browser.py) and reads its DOM once the page
has settled (its <main> no longer aria-busy), then checks that

  - every row of the page's weekly and all-time tables is the row the .txt
    report shows (rank, name, members, files, bytes, read from the fixed
    columns of the default row layout), and the totals are the footer's;
  - every table, this week's and each kept week's (chosen with ?week=DAY),
    shows exactly the document's rows and totals, figures dotted as the
    reports dot them, from the decimal strings; each weekly row the
    movement its previous_rank gives, as text and as an accessible label,
    and a ranking without previous_rank no movement;
  - a kept week given with --week matches its own .txt reports too;
  - the heading is the document's board, when it names one;
  - the chart draws one series per top group, one point per kept week,
    oldest left, with the bytes, 0 or gap the document gives (expected.py),
    bigger figures higher; its table for screen readers holds the same
    figures; its axes are labelled, the bytes dotted;
  - narrowed to 390 px after it was shown wide, the bytes of every row are
    on the screen with nothing scrolling sideways, and the chart, drawn
    again, fits and has legible labels (10 px or more, none over another,
    none cut off);
  - opened as a file, where the fetch fails, the page names the document
    and offers a file chooser, and a document chosen there, stripped of
    board and previous_rank as an older clanrank writes it, shows as the
    reports do, without movement.

Exit status: 0 when everything matches, 1 with one line per failure, 77 when
chromium is not installed, 2 for a wrong command line.
  check_page.py DIR --weekly W.txt --alltime A.txt [--json NAME]
                [--week FIRSTDAY W.txt A.txt]... [--screenshot PNG]
"""

import argparse
import copy
import html.parser
import json
import os
import pathlib
import re
import shutil
import signal
import sys
import tempfile

from browser import Browser, BrowserError, Server
from expected import (document_faults, document_rows, document_totals, dotted, group_key,
                      has_movement, history, movement)
from reports import ReportError, read_report, shown_as

SKIP = 77
FIELDS = ("rank", "name", "members", "files", "bytes")
WIDE = (900, 1100)
NARROW = (390, 844)
SETTLED = "document.readyState === 'complete' && document.querySelector('main:not([aria-busy])')"


# ---------------------------------------------------------------- the page --


class PageParser(html.parser.HTMLParser):
    """Collects from the page's DOM: by table id, each body row's data-field
    cells (a movement cell with its label); the totals lists (data-total);
    the week list's option values; the status line, the heading and the
    title; the chart's series (data-name) with their points (data-week,
    data-bytes) in order, and its texts (tick labels, axis titles) by class;
    the chart table's cells by data-group and data-week."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.totals, self.options = {}, {}, []
        self.texts = {}  # "status", "heading" and "title"
        self.series, self.chart_texts, self.chart_cells = [], {}, {}
        self._table = self._row = self._dl = None
        self._in_body = False
        self._open = []  # (tag, holder, key) whose text is being collected

    @property
    def status(self):
        return self.texts.get("status", "")

    @property
    def heading(self):
        return self.texts.get("heading", "")

    @property
    def title(self):
        return self.texts.get("title", "")

    def _collect(self, tag, holder, key):
        holder[key] = ""
        self._open.append((tag, holder, key))

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "table":
            self._table = self.tables.setdefault(a.get("id", ""), [])
        elif tag == "tbody" and self._table is not None:
            self._in_body = True
        elif tag == "tr" and self._in_body:
            self._row = {}
            self._table.append(self._row)
        elif tag == "td" and self._row is not None and "data-field" in a:
            self._collect(tag, self._row, a["data-field"])
        elif tag == "span" and self._open and self._open[-1][2] == "move":
            self._row["move_label"] = a.get("aria-label")
        elif tag == "td" and "data-group" in a and "data-week" in a:
            self._collect(tag, self.chart_cells, (a["data-group"], a["data-week"]))
        elif tag == "dl" and a.get("id", "").endswith("-totals"):
            self._dl = self.totals.setdefault(a["id"][: -len("-totals")], {})
        elif tag == "dd" and self._dl is not None and "data-total" in a:
            self._collect(tag, self._dl, a["data-total"])
        elif tag == "option":
            self.options.append(a.get("value", ""))
        elif tag == "g" and "series" in classes:
            self.series.append({"name": a.get("data-name"), "points": []})
        elif tag == "g" and "point" in classes and self.series:
            self.series[-1]["points"].append((a.get("data-week"), a.get("data-bytes")))
        elif tag == "text" and classes:
            texts = self.chart_texts.setdefault(classes[-1], [])
            texts.append("")
            self._collect(tag, texts, len(texts) - 1)
        elif a.get("id") == "status":
            self._collect(tag, self.texts, "status")
        elif tag == "h1" and a.get("id") == "title":
            self._collect(tag, self.texts, "heading")
        elif tag == "title" and "title" not in self.texts:  # the document's, in <head>
            self._collect(tag, self.texts, "title")

    def handle_endtag(self, tag):
        if self._open and self._open[-1][0] == tag:
            self._open.pop()
        if tag == "tr":
            self._row = None
        elif tag == "tbody":
            self._in_body = False
        elif tag == "table":
            self._table = None
        elif tag == "dl":
            self._dl = None

    def handle_data(self, data):
        if self._open:
            _, holder, key = self._open[-1]
            holder[key] += data


def page_rows(table_rows):
    """The rows that carry figures (an empty ranking shows a note instead)."""
    return [r for r in table_rows if any(k in r for k in FIELDS)]


def parse(text):
    parser = PageParser()
    parser.feed(text)
    parser.close()
    return parser


# ------------------------------------------------------------ comparing --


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


def compare_movement(where, page, ranking):
    got = page_rows(page["rows"])
    if not has_movement(ranking):
        if any("move" in row for row in got):
            return ["%s: the page shows movement, the document gives none" % where]
        return []
    faults = []
    for n, (mine, row) in enumerate(zip(got, ranking.get("rows", [])), 1):
        text, label = movement(row)
        if mine.get("move") != text:
            faults.append("%s: row %d movement is %r on the page, %r in the document"
                          % (where, n, mine.get("move"), text))
        elif mine.get("move_label") != label:
            faults.append("%s: row %d movement's label is %r on the page, %r in the document"
                          % (where, n, mine.get("move_label"), label))
    return faults


def views(parser):
    return {kind: {"rows": parser.tables.get(kind, []), "totals": parser.totals.get(kind, {})}
            for kind in ("weekly", "alltime")}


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
        ranking = ranking_holder.get(kind, {})
        faults += compare_with_document(label, shown[kind], ranking)
        if kind == "weekly":
            faults += compare_movement(label, shown[kind], ranking)
        if reports:
            faults += compare_with_report(label, shown[kind], reports[kind])
    return faults


def check_title(parser, doc, where):
    board = doc.get("board") if isinstance(doc.get("board"), str) else ""
    faults = []
    if parser.heading != (board or "Group rankings"):
        faults.append("%s: the page's heading is %r, the board is %r"
                      % (where, parser.heading, board))
    if board and not parser.title.startswith(board):
        faults.append("%s: the page's title is %r, the board is %r" % (where, parser.title, board))
    return faults


# ---------------------------------------------------------------- chart --


def shown_bytes(digits):
    return "unknown" if digits is None else repr(digits)


def check_series(parser, firsts, series):
    faults = []
    names = [s["name"] for s in parser.series]
    if names != [name for name, _ in series]:
        faults.append("chart: the page follows %r, the document's top groups are %r"
                      % (names, [name for name, _ in series]))
    for drawn, (name, values) in zip(parser.series, series):
        weeks = [week for week, _ in drawn["points"]]
        if weeks != firsts:
            faults.append("chart: %r has points for %r, the kept weeks oldest first are %r"
                          % (name, weeks, firsts))
            continue
        for week, digits in drawn["points"]:
            got = None if digits == "unknown" else digits
            if got != values[week]:
                faults.append("chart: %r in week %s is %s on the page, %s in the document"
                              % (name, week, shown_bytes(got), shown_bytes(values[week])))
    return faults


def check_chart_table(parser, firsts, series):
    faults = []
    for name, values in series:
        for week in firsts:
            want = "unknown" if values[week] is None else dotted(values[week])
            got = parser.chart_cells.get((group_key(name), week))
            if got != want:
                faults.append("chart table: %r in week %s is %r on the page, %r in the document"
                              % (name, week, got, want))
    return faults


def check_axes(parser, firsts):
    faults = []
    titles = [t for t in parser.chart_texts.get("axis-title", []) if t.strip()]
    if len(titles) < 2:
        faults.append("chart: the axes' titles are %r" % titles)
    for label in parser.chart_texts.get("y-tick", []):
        if not re.fullmatch(r"[0-9]{1,3}(\.[0-9]{3})*", label):
            faults.append("chart: the bytes axis shows %r, not a dotted figure" % label)
    weeks = parser.chart_texts.get("x-tick", [])
    if not weeks or any(w not in firsts for w in weeks) or weeks != sorted(weeks, key=firsts.index):
        faults.append("chart: the weeks axis shows %r, the kept weeks are %r" % (weeks, firsts))
    return faults


# Where each drawn point's marker is, in CSS pixels of the viewport.
POINTS_JS = """[...document.querySelectorAll('#chart g.series')].flatMap((s) =>
  [...s.querySelectorAll('g.point')].filter((p) => p.firstElementChild).map((p) => {
    const r = p.firstElementChild.getBoundingClientRect();
    return {name: s.getAttribute('data-name'), week: p.getAttribute('data-week'),
            bytes: p.getAttribute('data-bytes'), x: r.left + r.width / 2, y: r.top + r.height / 2};
  }))"""


def check_geometry(points, firsts):
    """Weeks left to right oldest first, one x for each week, and a bigger
    figure never drawn below a smaller one."""
    faults = []
    at = {}
    for p in points:
        at.setdefault(p["week"], []).append(p["x"])
    xs = [sum(at[w]) / len(at[w]) for w in firsts if w in at]
    for w in at:
        if max(at[w]) - min(at[w]) > 0.5:
            faults.append("chart: the points of week %s are drawn at different x" % w)
    if xs != sorted(xs) or len(set(round(x) for x in xs)) != len(xs):
        faults.append("chart: the weeks are drawn left to right at %r, oldest first %r"
                      % ([round(x) for x in xs], [w for w in firsts if w in at]))
    known = sorted((p for p in points if p["bytes"] != "unknown"), key=lambda p: int(p["bytes"]))
    for low, high in zip(known, known[1:]):
        if int(low["bytes"]) < int(high["bytes"]) and high["y"] > low["y"] + 0.5:
            faults.append("chart: %r's %s bytes in %s are drawn below %r's %s in %s"
                          % (high["name"], high["bytes"], high["week"], low["name"], low["bytes"],
                             low["week"]))
            break
    return faults


def check_chart(parser, points, doc):
    firsts, series = history(doc)
    faults = check_series(parser, firsts, series) + check_chart_table(parser, firsts, series)
    if firsts:
        faults += check_axes(parser, firsts) + check_geometry(points, firsts)
    return faults


# -------------------------------------------------------------- narrow --

# What keeps a reader 390 px wide from the bytes or from the chart's labels.
NARROW_JS = """(() => {
  const width = document.documentElement.clientWidth, faults = [];
  const named = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '');
  const outside = (r, box) => r.left < box.left - 0.5 || r.right > box.right + 0.5;
  if (document.documentElement.scrollWidth > width)
    faults.push('the page is ' + document.documentElement.scrollWidth + ' px wide');
  for (const el of document.body.querySelectorAll('*')) {
    const x = getComputedStyle(el).overflowX;
    if ((x === 'auto' || x === 'scroll') && el.scrollWidth > el.clientWidth)
      faults.push(named(el) + ' scrolls sideways, ' + el.scrollWidth + ' px in ' + el.clientWidth);
  }
  for (const id of ['weekly', 'alltime']) {
    const cells = document.querySelectorAll(`#${id} th.bytes, #${id} td[data-field=bytes]`);
    if (cells.length === 0) faults.push(id + ': no bytes column');
    for (const cell of cells) {
      const r = cell.getBoundingClientRect(), what = id + ': the bytes ' + cell.textContent.trim();
      if (r.width === 0) { faults.push(what + ' are not shown'); continue; }
      if (outside(r, {left: 0, right: width})) faults.push(what + ' are off the screen');
      if (cell.scrollWidth > cell.clientWidth) faults.push(what + ' are cut short');
      for (let up = cell.parentElement; up; up = up.parentElement) {
        if (getComputedStyle(up).overflowX !== 'visible' && outside(r, up.getBoundingClientRect()))
          faults.push(what + ' are hidden by ' + named(up));
      }
    }
  }
  const svg = document.querySelector('#chart svg');
  if (!svg) return faults;
  const box = svg.getBoundingClientRect();
  if (outside(box, {left: 0, right: width})) faults.push('the chart is off the screen');
  const texts = (cls) => [...svg.querySelectorAll('text.' + cls)].map((t) => ({
    text: t.textContent, r: t.getBoundingClientRect(),
    size: parseFloat(getComputedStyle(t).fontSize)}));
  for (const t of texts('tick').concat(texts('axis-title'))) {
    if (t.size < 10) faults.push("the chart's label " + t.text + ' is ' + t.size + ' px high');
    if (outside(t.r, box)) faults.push("the chart's label " + t.text + ' is cut off');
  }
  for (const cls of ['x-tick', 'y-tick']) {
    const all = texts(cls);
    for (let i = 0; i < all.length; i++) for (let j = i + 1; j < all.length; j++) {
      const a = all[i].r, b = all[j].r;
      if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
        faults.push("the chart's labels " + all[i].text + ' and ' + all[j].text + ' overlap');
    }
  }
  return faults;
})()"""


def check_narrow(browser, url):
    """The page loaded wide, then the window narrowed: the layout and the
    chart drawn again for the new width, as on a phone turned upright."""
    tab = browser.open(url, *WIDE)
    try:
        tab.waitfor(SETTLED, "the page")
        tab.resize(*NARROW, mobile=True)
        return ["%d px: %s" % (NARROW[0], fault) for fault in tab.evaluate(NARROW_JS)]
    finally:
        tab.close()


# ------------------------------------------------------------ as a file --


def without_new_fields(doc):
    """The document as a clanrank from before board and previous_rank."""
    old = copy.deepcopy(doc)
    for key in ("board", "months", "years"):
        old.pop(key, None)
    for holder in [old] + old.get("weeks", []):
        for row in holder.get("weekly", {}).get("rows", []):
            row.pop("previous_rank", None)
    return old


# A file input the reader sees, with a label that says what to choose.
CHOOSER_JS = """(() => {
  const input = document.querySelector('input[type=file]');
  return !!input && input.getClientRects().length > 0 &&
    [...input.labels].some((label) => label.textContent.trim() !== '');
})()"""


def check_from_file(browser, scratch, args, doc, reports):
    site = os.path.join(scratch, "site")
    os.mkdir(site)
    shutil.copy(os.path.join(args.dir, "index.html"), site)
    old = without_new_fields(doc)
    chosen = os.path.join(site, args.json)
    with open(chosen, "w", encoding="utf-8") as f:
        json.dump(old, f)
    where = "from a file"
    tab = browser.open(pathlib.Path(site, "index.html").as_uri() + "?json=" + args.json, *WIDE)
    try:
        tab.waitfor(SETTLED, "the page opened as a file")
        page = parse(tab.html())
        said = page.status.strip()
        if args.json not in said:
            return ["%s: the page says %r, not what to do with %s" % (where, said, args.json)]
        if not tab.evaluate(CHOOSER_JS):
            return ["%s: the page shows no labelled file chooser" % where]
        tab.choose_file("input[type=file]", chosen)
        try:
            tab.waitfor("document.querySelector('#weekly')", "the chosen file's rankings")
        except BrowserError as e:
            return ["%s: %s (the page says %r)" % (where, e, parse(tab.html()).status.strip())]
        page = parse(tab.html())
        return check_view(page, where, old, reports) + check_title(page, old, where)
    finally:
        tab.close()


# ------------------------------------------------------------------ main --


def stop_on_signal(signum, frame):
    raise SystemExit("check_page: stopped by signal %d" % signum)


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


def load(browser, url, size=WIDE):
    """The settled page's DOM, and where its chart's points are drawn."""
    tab = browser.open(url, *size)
    try:
        tab.waitfor(SETTLED, "the page")
        return parse(tab.html()), tab.evaluate(POINTS_JS)
    finally:
        tab.close()


def check_site(browser, base, args, doc, current, kept_reports):
    page, points = load(browser, base)
    faults = check_view(page, "this week", doc, current)
    faults += check_title(page, doc, "this week")
    want_options = [""] + [w["first"] for w in doc.get("weeks", [])]
    if page.options != want_options:
        faults.append("the week list offers %r, the document keeps %r"
                      % (page.options[1:], want_options[1:]))
    faults += check_chart(page, points, doc)
    for week in doc.get("weeks", []):
        page, _ = load(browser, base + "&week=" + week["first"])
        faults += check_view(page, "week " + week["first"], week, kept_reports.get(week["first"]))
    return faults + check_narrow(browser, base)


def run(args, binary):
    with open(os.path.join(args.dir, args.json), encoding="utf-8") as f:
        doc = json.load(f)
    current = {"weekly": read_report(args.weekly), "alltime": read_report(args.alltime)}
    kept_reports = {first: {"weekly": read_report(w), "alltime": read_report(a)}
                    for first, w, a in args.week}
    faults = document_faults(doc)
    faults += ["--week %s: the document keeps no such week" % first
               for first in kept_reports if first not in [w["first"] for w in doc.get("weeks", [])]]
    scratch = tempfile.mkdtemp(prefix="check_page-")
    try:
        with Server(args.dir) as server, Browser(binary, scratch) as browser:
            base = "http://127.0.0.1:%d/index.html?json=%s" % (server.port, args.json)
            faults += check_site(browser, base, args, doc, current, kept_reports)
            faults += check_from_file(browser, scratch, args, doc, current)
            if args.screenshot:
                tab = browser.open(base, *WIDE)
                tab.waitfor(SETTLED, "the page")
                tab.screenshot(os.path.abspath(args.screenshot))
                tab.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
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
    except (OSError, ValueError, KeyError, TypeError, ReportError, BrowserError) as e:
        faults = ["check_page: %s" % e]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
