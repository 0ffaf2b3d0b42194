#!/usr/bin/python3
"""Turns the measurements that bench/run.sh left in RESULTS into the results table: prints
it, and with --readme writes it between the marker lines of bench/README.md.

    report.py RESULTS [--readme bench/README.md]

RESULTS holds hyperfine's SET-TOOL.json, empty-TOOL.json (the same tool on an empty folder:
its start-up cost) and rebuild-TOOL.time (GNU time -v output), plus counts.txt.
"""

import argparse
import datetime
import json
import os
import platform
import re
import sys

BEGIN = "<!-- results:begin -->"
END = "<!-- results:end -->"

TOOLS = {
    "kavrena": "kavrena-cli",
    "kavrena_nojournal": "kavrena-cli --no-journal",
    "kavrena_keep": "kavrena-cli --keep-frames",
    "kavrena_icao": "kavrena-cli --scheme icao --ascii",
    "mutagen": "mutagen",
    "taglib": "TagLib",
    "floor_inplace": "in-place floor",
    "floor_rebuild": "rebuild floor",
}
SETS = {
    "inplace": ("in place, 100 KiB files", ["kavrena", "kavrena_nojournal", "kavrena_keep",
                                             "kavrena_icao", "mutagen", "taglib",
                                             "floor_inplace"]),
    "rebuild": ("rebuild, 5 MiB files", ["kavrena", "kavrena_nojournal", "mutagen", "taglib",
                                         "floor_rebuild"]),
    "inplace-20m": ("in place, 20 MiB files",
                    ["kavrena", "mutagen", "taglib", "floor_inplace"]),
}
# The tools timed on an empty folder and across file sizes.
PER_FILE_TOOLS = ["kavrena", "mutagen", "taglib", "floor_inplace"]
MEMORY_BAR_BYTES = 16_000_000
FLAT_BAR = 1.5


def load(results, name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        data = json.load(f)["results"][0]
    return {"median": data["median"], "runs": len(data["times"])}


def peak_kib(results, tool):
    path = os.path.join(results, f"rebuild-{tool}.time")
    if not os.path.exists(path):
        return None
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(path).read())
    return int(match.group(1)) if match else None


def machine():
    model = "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    uname = platform.uname()
    return f"{uname.system} {uname.release} {uname.machine}, {model}, {os.cpu_count()} cores"


def number(value):
    return f"{value:,.0f}" if value >= 100 else f"{value:,.1f}"


def times(value):
    return f"{value:.2f}×"


def build(results, smoke):
    counts = dict(line.split() for line in open(os.path.join(results, "counts.txt")))
    runs = {}
    lines = []
    today = datetime.date.today().isoformat()
    lines.append(f"Measured {today} on {machine()}; warm page cache. Each time is the "
                 "median of hyperfine's runs, each run on a fresh copy of the set.")
    if smoke:
        lines.append("")
        lines.append("**Smoke run on a few files: these numbers mean nothing.**")
    lines.append("")
    lines.append("| job | tool | files | median time | files/s | "
                 "kavrena-cli's speed against it | peak memory |")
    lines.append("| --- | --- | ---: | ---: | ---: | ---: | ---: |")
    medians = {}
    for set_name, (title, tools) in SETS.items():
        files = int(counts[set_name])
        kavrena = load(results, f"{set_name}-kavrena.json")
        for tool in tools:
            measured = load(results, f"{set_name}-{tool}.json")
            if measured is None:
                row = [title, TOOLS[tool], f"{files:,}", "not measured", "", "", ""]
            else:
                medians[(set_name, tool)] = measured["median"]
                runs[set_name] = measured["runs"]
                ratio = ""
                if kavrena is not None and tool != "kavrena":
                    ratio = times(measured["median"] / kavrena["median"])
                memory = peak_kib(results, tool) if set_name == "rebuild" else None
                row = [title, TOOLS[tool], f"{files:,}", f"{measured['median']:.3f} s",
                       number(files / measured["median"]), ratio,
                       f"{memory / 1024:,.1f} MiB" if memory else ""]
            lines.append("| " + " | ".join(row) + " |")
            title = ""
    lines.append("")
    lines.append("Runs per tool: " + ", ".join(f"{n} ({SETS[s][0]})" for s, n in runs.items()) +
                 ". \"kavrena-cli's speed against it\": the tool's time over kavrena-cli's, "
                 "so 10× means kavrena-cli took a tenth of the time.")

    # What the journal and the kept frames add to each file: the same start-up cancels out.
    for set_name in ("inplace", "rebuild"):
        files = int(counts[set_name])
        for tool, what in (("kavrena_nojournal", "the journal"),
                           ("kavrena_keep", "--keep-frames (journal on)"),
                           ("kavrena_icao", "--scheme icao --ascii (journal on)")):
            if (set_name, tool) not in medians or (set_name, "kavrena") not in medians:
                continue
            extra = medians[(set_name, "kavrena")] - medians[(set_name, tool)]
            if tool != "kavrena_nojournal":
                extra = -extra
            lines.append("")
            lines.append(f"{what[0].upper()}{what[1:]} on the {SETS[set_name][0]} set: "
                         f"{extra / files * 1e6:+,.1f} µs a file "
                         f"({medians[(set_name, 'kavrena')] / medians[(set_name, tool)]:.2f}× "
                         f"the time without it)." if tool == "kavrena_nojournal" else
                         f"{what[0].upper()}{what[1:]} on the {SETS[set_name][0]} set: "
                         f"{extra / files * 1e6:+,.1f} µs a file over the default run "
                         f"({medians[(set_name, tool)] / medians[(set_name, 'kavrena')]:.2f}× "
                         f"its time).")

    # Time per file without the start-up that a folder of 100 files would not amortise.
    per_file = {}
    for set_name in ("inplace", "inplace-20m"):
        for tool in [t for t in SETS[set_name][1] if t in PER_FILE_TOOLS]:
            start = load(results, f"empty-{tool}.json")
            if (set_name, tool) in medians and start is not None:
                per_file[(set_name, tool)] = ((medians[(set_name, tool)] - start["median"]) /
                                              int(counts[set_name]))
    lines.append("")
    lines.append("| tool | start-up (empty folder) | per file at 100 KiB | per file at 20 MiB "
                 "| growth |")
    lines.append("| --- | ---: | ---: | ---: | ---: |")
    for tool in PER_FILE_TOOLS:
        start = load(results, f"empty-{tool}.json")
        small, large = per_file.get(("inplace", tool)), per_file.get(("inplace-20m", tool))
        if start is None or small is None or large is None:
            lines.append(f"| {TOOLS[tool]} | not measured | | | |")
            continue
        lines.append(f"| {TOOLS[tool]} | {start['median'] * 1e3:.1f} ms | "
                     f"{small * 1e6:,.1f} µs | {large * 1e6:,.1f} µs | {times(large / small)} |")

    lines.append("")
    lines.append("| bar | needed | measured | met |")
    lines.append("| --- | --- | --- | --- |")

    def bar(name, needed, value, text, met):
        if value is None:
            lines.append(f"| {name} | {needed} | not measured | |")
        else:
            lines.append(f"| {name} | {needed} | {text} | {'yes' if met else '**no**'} |")

    def ratio(a, b):
        if a in medians and b in medians:
            return medians[a] / medians[b]
        return None

    value = ratio(("inplace", "mutagen"), ("inplace", "kavrena"))
    bar("in place against mutagen", "at least 10× as fast", value,
        value and times(value), value and value >= 10)
    value = ratio(("inplace", "taglib"), ("inplace", "kavrena"))
    bar("in place against TagLib", "at least 2× as fast", value,
        value and times(value), value and value >= 2)
    value = ratio(("inplace", "kavrena"), ("inplace", "floor_inplace"))
    bar("in place against the floor", "at most 2.5× the floor's time", value,
        value and f"{times(value)} the floor's time", value and value <= 2.5)
    value = ratio(("inplace", "kavrena_icao"), ("inplace", "kavrena"))
    bar("in place, --scheme icao --ascii against classic", "at most 1.1× its time", value,
        value and f"{times(value)} its time", value and value <= 1.1)
    value = ratio(("rebuild", "kavrena"), ("rebuild", "floor_rebuild"))
    bar("rebuild against the durable floor", "at most 1.3× the floor's time", value,
        value and f"{times(value)} the floor's time", value and value <= 1.3)
    value = peak_kib(results, "kavrena") if ("rebuild", "kavrena") in medians else None
    bar("peak memory on the rebuild set", "under 16 MB", value,
        value and f"{value * 1024 / 1e6:.1f} MB", value and value * 1024 < MEMORY_BAR_BYTES)
    # Against the floor's own growth: the first write into a big file just written back
    # costs the system some microseconds more, whoever writes it.
    growth = {}
    for tool in ("kavrena", "floor_inplace"):
        small, large = per_file.get(("inplace", tool)), per_file.get(("inplace-20m", tool))
        if small and large and small > 0:
            growth[tool] = large / small
    value = None
    if "kavrena" in growth and "floor_inplace" in growth:
        value = growth["kavrena"] / growth["floor_inplace"]
    bar("time per file, 100 KiB to 20 MiB",
        f"flat: growth at most {FLAT_BAR}× the in-place floor's", value,
        value and f"{times(growth['kavrena'])}, the floor's {times(growth['floor_inplace'])}",
        value and value <= FLAT_BAR)
    return "\n".join(lines) + "\n"


def rewrite(readme, table):
    text = open(readme, encoding="utf-8").read()
    if text.count(BEGIN) != 1 or text.count(END) != 1 or text.index(BEGIN) > text.index(END):
        sys.exit(f"report: {readme} needs one {BEGIN} line followed by one {END} line")
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(readme, "w", encoding="utf-8") as f:
        f.write(f"{head}{BEGIN}\n{table}{END}{tail}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("results")
    parser.add_argument("--readme")
    parser.add_argument("--smoke", action="store_true", help="mark the numbers as meaningless")
    args = parser.parse_args()
    table = build(args.results, args.smoke)
    print(table, end="")
    if args.readme:
        rewrite(args.readme, table)
        print(f"report: wrote the table into {args.readme}", file=sys.stderr)


if __name__ == "__main__":
    main()
