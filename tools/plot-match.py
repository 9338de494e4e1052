#!/usr/bin/python3
"""The curve of the best distance against renders, for the search and for random draws, as a PNG.

Reads the JSON that bench_match writes (every target's "search" and "random" curves: the mean
over the targets of each curve divided by that target's best random distance is drawn, so that
targets of any scale weigh alike), or the JSON that `kel match --json` prints ("curve": the
search alone). Needs Debian's python3-matplotlib.

    tools/plot-match.py OUT.png RESULT.json [RESULT.json ...]
"""

import json
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def finite(values):
    return [v if v is not None and math.isfinite(v) else float("nan") for v in values]


def mean_curve(curves):
    length = min(len(c) for c in curves)
    return [sum(c[i] for c in curves) / len(curves) for i in range(length)]


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 1
    figure, axes = plt.subplots(figsize=(8, 5), dpi=100)
    for path in argv[2:]:
        with open(path, encoding="utf-8") as file:
            result = json.load(file)
        if "runs" in result:
            name = result.get("plugin", path)
            search, random = [], []
            for run in result["runs"]:
                r = finite(run["random"])
                scale = r[-1] if r and r[-1] > 0 else 1.0
                search.append([v / scale for v in finite(run["search"])])
                random.append([v / scale for v in r])
            count = len(result["runs"])
            line = axes.plot(mean_curve(search), label=f"{name}: search ({count} targets)")
            axes.plot(mean_curve(random), linestyle="--", color=line[0].get_color(),
                      label=f"{name}: random draws")
        else:
            axes.plot(finite(result["curve"]), label=f"{path}: search")
    axes.set_xlabel("renders")
    axes.set_ylabel("best distance / best of the random draws")
    axes.set_yscale("log")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    figure.savefig(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
