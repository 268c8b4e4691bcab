#!/usr/bin/env python3
"""Draws the first frame against strip size from the data bench/run.py left
beside its report: one panel per SDL 1.2 implementation, stripview, the
floor and animate, art strips solid and flat ones dashed.
Usage: bench/plot.py OUT.png DATA.json...
"""
import json
import statistics
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

COLOURS = {"stripview": "tab:blue", "floor": "tab:green", "animate": "tab:orange"}


def implementation(version):
    return f"classic SDL {version}" if version == "1.2.15" else f"compat SDL {version}"


def main():
    out, paths = sys.argv[1], sys.argv[2:]
    runs = []
    for path in paths:
        with open(path) as f:
            runs.append(json.load(f))
    runs.sort(key=lambda run: run["sdl"], reverse=True)  # compat first
    figure, axes = plt.subplots(1, len(runs), figsize=(6 * len(runs), 4.5), squeeze=False,
                                sharey=True)
    for ax, run in zip(axes[0], runs):
        for program, colour in COLOURS.items():
            for kind, style in (("art", "-"), ("flat", "--")):
                points = sorted((r["size"] * r["size"] * r["frames"] / 1e6,
                                 statistics.median(r["first_ms"]))
                                for r in run["results"]
                                if r["program"] == program and r["kind"] == kind)
                if points:
                    ax.plot(*zip(*points), style, marker="o", markersize=3, color=colour,
                            label=f"{program}, {kind} strips")
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(implementation(run["sdl"]))
        ax.set_xlabel("strip size, megapixels")
        ax.grid(True, which="both", alpha=0.3)
    axes[0][0].set_ylabel("first frame, ms (median)")
    axes[0][-1].legend(fontsize="small")
    figure.suptitle("From start to the first frame shown")
    figure.tight_layout()
    figure.savefig(out, dpi=100)


if __name__ == "__main__":
    main()
