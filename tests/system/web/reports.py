"""The rows and totals of a .txt report in the default layout, each cell
with the width of its column, for the rankings page's checks.

A report prints a figure in a column of fixed width and cuts what does not
fit; such a cell only has to begin with what the report shows (shown_as).
"""

TOTALS = ("uploaded_bytes", "downloaded_bytes", "groups", "uploaded_files",
          "downloaded_files", "members")
RULE = "-" * 79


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


def shown_as(page_text, report_text, width):
    """A report cell cut at its width only has to start the page's text."""
    if page_text == report_text:
        return True
    return (width is not None and len(report_text) == width and len(page_text) > width
            and page_text.startswith(report_text))
