"""Horizontal stacked bar charts as SVG, for docs/robustness.md. Standard library only."""
import html

PALETTE = ["#2b6cb0", "#68a0d8", "#dd8844", "#718096", "#a0aec0", "#38a169", "#c53030"]


def stacked_bars(path, title, subtitle, rows, segments, colors=None, legend=True):
    """Writes one chart to `path`.

    rows: [(label, {segment: count}, note)], one bar each, top to bottom; `note` is printed right
          of the bar (its total when None).
    segments: the segment names in drawing order, left to right; the legend follows it.
    colors: {segment: "#rrggbb"}; the others take PALETTE in order.
    legend: whether the segments are named below the bars.
    """
    colors = dict(colors or {})
    spare = iter(c for c in PALETTE if c not in colors.values())
    for s in segments:
        colors.setdefault(s, next(spare, "#999999"))
    notes = [r[2] if r[2] is not None else "{:,}".format(sum(r[1].values())) for r in rows]
    # About 7.5 px per character of 13 px sans-serif text.
    left = 24 + int(7.5 * max([len(r[0]) for r in rows] + [4]))
    right = 24 + int(7.5 * max([len(n) for n in notes] + [4]))
    width = max(760, left + right + 320)
    bar, gap, top = 22, 10, 60
    legend_rows = (len(segments) + 2) // 3 if legend else 0
    height = top + len(rows) * (bar + gap) + 30 + legend_rows * 20
    hi = max([sum(r[1].values()) for r in rows] + [1])
    scale = (width - left - right) / hi
    esc = html.escape
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="13">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="10" y="24" font-size="15" font-weight="bold">%s</text>' % esc(title),
           '<text x="10" y="42" fill="#555">%s</text>' % esc(subtitle)]
    for i, ((label, counts, _), note) in enumerate(zip(rows, notes)):
        y = top + i * (bar + gap)
        svg.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>' %
                   (left - 8, y + bar * 0.7, esc(label)))
        x = float(left)
        for s in segments:
            n = counts.get(s, 0)
            if n <= 0:
                continue
            w = max(n * scale, 1.0)
            svg.append('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="%s">'
                       '<title>%s: %s</title></rect>' %
                       (x, y, w, bar, colors[s], esc(s), "{:,}".format(n)))
            x += w
        svg.append('<text x="%.1f" y="%.1f" fill="#333">%s</text>' %
                   (x + 6, y + bar * 0.7, esc(note)))
    y = top + len(rows) * (bar + gap) + 12
    for i, s in enumerate(segments if legend else []):
        lx = 10 + (i % 3) * (width - 20) // 3
        ly = y + (i // 3) * 20
        svg.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>' % (lx, ly, colors[s]))
        svg.append('<text x="%d" y="%d" font-size="12">%s</text>' % (lx + 18, ly + 11, esc(s)))
    svg.append("</svg>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(svg) + "\n")
