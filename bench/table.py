"""The benchmark's table: each figure beside its reference, the min/median/max
over the rounds of their ratio, and the target."""

import stats


class Row:
    def __init__(self, figure, sim, ref_name, ref, target=None, check=None, unit=""):
        """sim and ref: one value per round (ref may be None). check(ratio or
        value) says whether the target is met; without it the row is shown for
        reference only."""
        self.figure = figure
        self.sim = sim
        self.ref_name = ref_name
        self.ref = ref
        self.target = target or ""
        self.check = check
        self.unit = unit

    def cells(self):
        sim_med = stats.median(self.sim)
        cells = [self.figure, fmt(sim_med, self.unit)]
        if self.ref is not None:
            ratios = [s / r if r else float("inf") for s, r in zip(self.sim, self.ref)]
            cells += [self.ref_name, fmt(stats.median(self.ref), self.unit),
                      "%s / %s / %s" % tuple(fmt_ratio(x) for x in
                                             (min(ratios), stats.median(ratios), max(ratios)))]
            judged = stats.median(ratios)
        else:
            cells += [self.ref_name, "", "%s / %s / %s" % tuple(
                fmt(x, self.unit) for x in (min(self.sim), sim_med, max(self.sim)))]
            judged = sim_med
        if self.check is None:
            verdict = ""
        else:
            verdict = "met" if self.check(judged) else "MISSED"
        return cells + [self.target, verdict]


def fmt(value, unit):
    if value != value:
        return "-"
    if abs(value) >= 100:
        text = "%.0f" % value
    elif abs(value) >= 10:
        text = "%.1f" % value
    else:
        text = "%.2f" % value
    return text + (" " + unit if unit else "")


def fmt_ratio(x):
    return "%.2f" % x if x == x else "-"


HEADER = ["figure", "halvory-sim", "reference", "ref.", "ratio min / med / max", "target", ""]


def render(sections):
    """sections: (title, rows); rows are Row or plain text lines."""
    lines = []
    table_rows = [HEADER]
    layout = []
    for title, rows in sections:
        layout.append(("title", title))
        for row in rows:
            if isinstance(row, str):
                layout.append(("note", row))
            else:
                layout.append(("row", len(table_rows)))
                table_rows.append(row.cells())
    widths = [max(len(r[i]) for r in table_rows) for i in range(len(HEADER))]

    def line(cells):
        return "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()

    lines.append(line(HEADER))
    lines.append(line(["-" * w for w in widths]))
    for kind, item in layout:
        if kind == "title":
            lines.append("")
            lines.append(item)
        elif kind == "note":
            lines.append("  " + item)
        else:
            lines.append(line(table_rows[item]))
    return "\n".join(lines)
