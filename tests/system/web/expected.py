"""What a clanrank JSON document says the rankings page must show, worked
out from the document alone, for the rankings page's checks:

  - each ranking's rows and totals, figures dotted as the reports dot them
    (1.234.567), bytes from their decimal strings;
  - each weekly row's movement, from previous_rank: up or down by N, the
    same place, new (null), nothing for a row without it; a ranking none of
    whose rows has it shows no movement at all;
  - the chart: the kept weeks oldest first, and the five groups with the
    most bytes in the kept weeks' weekly rows, each with its bytes in every
    kept week. Names are one group when they match but for the case of
    ASCII letters. A group missing from a week's rows uploaded 0 when the
    rows are fewer than the rows limit, and is unknown (None) in a full
    list. The limit is the document's "rows", or in a document without it
    the largest number of rows any of its rankings lists. Ties keep the order
    in which the groups first appear, newest week first, best rank first.
"""

TOTALS = ("uploaded_bytes", "downloaded_bytes", "groups", "uploaded_files",
          "downloaded_files", "members")
TOP_GROUPS = 5


def dotted(digits):
    """'1234567' -> '1.234.567', as the reports print figures."""
    groups = []
    while len(digits) > 3:
        groups.insert(0, digits[-3:])
        digits = digits[:-3]
    return ".".join([digits] + groups)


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


# ------------------------------------------------------------- movement --


def has_movement(ranking):
    return any("previous_rank" in row for row in ranking.get("rows", []))


def places(n):
    return "%d place%s" % (n, "" if n == 1 else "s")


def movement(row):
    """(text, accessible label) of a weekly row's movement; ('', None) for
    a row that gives no previous rank."""
    if "previous_rank" not in row:
        return "", None
    before, now = row["previous_rank"], row["rank"]
    if before is None:
        return "new", "new to the list"
    if not isinstance(before, int) or isinstance(before, bool) or before < 1:
        return "", None
    if before > now:
        return "\u25b2 %d" % (before - now), "up " + places(before - now)
    if before < now:
        return "\u25bc %d" % (now - before), "down " + places(now - before)
    return "=", "same place"


# ---------------------------------------------------------------- chart --


def group_key(name):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in name)


def day_of(date):
    """(year, month, day) of 'YYYY-MM-DD', the year perhaps signed or longer."""
    year, month, day = date.rsplit("-", 2)
    return int(year), int(month), int(day)


def rows_limit(doc):
    if isinstance(doc.get("rows"), int) and not isinstance(doc.get("rows"), bool):
        return doc["rows"]
    holders = [doc] + doc.get("weeks", [])
    return max([len(h.get(kind, {}).get("rows", [])) for h in holders
                for kind in ("weekly", "alltime")] + [0])


def history(doc):
    """(kept weeks' first days oldest first, [(name, {first day: digits or
    None})] for the top groups, best first)."""
    limit = rows_limit(doc)
    weeks = sorted(doc.get("weeks", []), key=lambda w: day_of(w["first"]))
    figures = {}  # first day -> (group key -> (name, digits)), and whether the list is full
    for week in weeks:
        rows = week.get("weekly", {}).get("rows", [])
        seen = {}
        for row in rows:
            seen.setdefault(group_key(row["name"]), (row["name"], row["bytes_text"]))
        figures[week["first"]] = (seen, len(rows) >= limit)
    groups = {}  # key -> [name, total], in order of first appearance, newest week first
    for week in reversed(weeks):
        for key, (name, digits) in figures[week["first"]][0].items():
            groups.setdefault(key, [name, 0])[1] += int(digits)
    top = sorted(groups, key=lambda k: -groups[k][1])[:TOP_GROUPS]
    series = []
    for key in top:
        values = {}
        for first, (seen, full) in figures.items():
            values[first] = seen[key][1] if key in seen else None if full else "0"
        series.append((groups[key][0], values))
    return [w["first"] for w in weeks], series
