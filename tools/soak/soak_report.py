#!/usr/bin/env python3
"""Reads the soak command's samples and prints its verdict.

    soak_report.py PROBE_LOG LINUX_LOG PICTURES_PER_ROUND [LIMIT_MB_PER_1000]

PROBE_LOG holds soak_probe.exe's lines (sample / trace / end), LINUX_LOG lines
"<ms> <RssAnon kB> <VmRSS kB>" of the saver's Wine process, with the same time
origin. A round is one pass over the album (PICTURES_PER_ROUND slides). For
each round the lowest value of each figure is taken; the first round (start-up:
libraries loading, caches filling) is left out, and a least-squares line
through the rest gives the growth per 1000 slides. The verdict fails when the
growth of the saver's memory (Linux anonymous memory or the Windows-side
PagefileUsage, the counter that Wine fills) is over the limit, 0.1 MB per 1000 slides unless given,
or when the objects our owners hold (handles, GDI objects and device contexts,
loaded modules: the live counts of the saver's slide trace) do not come back:
a later round's lowest count above the second round's."""
import re
import sys


def fit_slope(points):
    n = len(points)
    if n < 2:
        return None
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in points) / sxx


def main():
    probe_log, linux_log, per_round = sys.argv[1], sys.argv[2], int(sys.argv[3])
    limit = float(sys.argv[4]) if len(sys.argv) > 4 else 0.1
    samples, traces, end = [], [], "no end line"
    for line in open(probe_log, errors="replace"):
        words = line.split()
        if not words:
            continue
        if words[0] == "sample" and len(words) >= 16:
            values = dict(zip(words[2::2], (int(w) for w in words[3::2])))
            samples.append((int(words[1]), values))
        elif words[0] == "trace":
            traces.append(line.rstrip("\n"))
        elif words[0] == "end":
            end = " ".join(words[2:])
    linux = []
    for line in open(linux_log):
        words = line.split()
        if len(words) == 3:
            linux.append((int(words[0]), int(words[1]), int(words[2])))
    if not samples:
        print("soak: FAIL no samples from the saver")
        return 1

    def slides_at(ms):
        best = min(samples, key=lambda s: abs(s[0] - ms))
        return best[1]["slides"]

    # The live counts of the objects our owners hold, from the saver's slide
    # trace: "(handles N, gdi N, modules N)".
    counts = {"handles": [], "gdi objects": [], "modules": []}
    slide = 0
    for t in traces:
        if ": slides: " not in t:
            continue
        slide += 1
        found = re.search(r"\(handles (-?\d+), gdi (-?\d+), modules (-?\d+)\)$", t)
        if found:
            for name, value in zip(counts, found.groups()):
                counts[name].append((slide, int(value)))
    series = {
        "anon MB": [(slides_at(ms), anon / 1024) for ms, anon, _ in linux],
        "pagefile MB": [(v["slides"], v["pagefile"] / 2**20) for _, v in samples],
        **counts,
    }
    slides = samples[-1][1]["slides"]
    minutes = samples[-1][0] / 60000
    print(f"soak: {slides} slides in {minutes:.1f} min; saver ended: {end}")
    verdict = 0
    for name, points in series.items():
        rounds = {}
        for x, y in points:
            r = x // per_round
            if r not in rounds or y < rounds[r][1]:
                rounds[r] = (x, y)
        kept = [rounds[r] for r in sorted(rounds) if r >= 1]
        slope = fit_slope(kept)
        low = min(y for _, y in points) if points else 0
        high = max(y for _, y in points) if points else 0
        text = "n/a (too few rounds)" if slope is None else f"{slope * 1000:+.3f} per 1000 slides"
        print(f"soak: {name:12s} low {low:10.1f} high {high:10.1f} slope of round minima {text} "
              f"({len(kept)} rounds)")
        if name in ("anon MB", "pagefile MB"):
            if slope is None or slope * 1000 > limit:
                verdict = 1
        elif len(kept) >= 2 and max(y for _, y in kept[1:]) > kept[0][1]:
            print(f"soak: {name} do not come back: round minima {[y for _, y in kept]}")
            verdict = 1
    closes = [t for t in traces if ": close: " in t]
    print(f"soak: close trace: {len(closes)} line(s)")
    for t in closes:
        print("  " + t)
    print(f"soak: {'FAIL' if verdict else 'PASS'} (limit {limit} MB per 1000 slides)")
    return verdict


if __name__ == "__main__":
    sys.exit(main())
