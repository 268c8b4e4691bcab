#!/usr/bin/env python3
"""Draws the first frame against the strip from the data bench/run.py left
beside its report: one panel per SDL 1.2 implementation, stripview, the
floor and animate, art strips solid and flat ones dashed, on a log scale.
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
        configs = sorted({(r["size"], r["frames"]) for r in run["results"]})
        for program, colour in COLOURS.items():
            for kind, style in (("art", "-"), ("flat", "--")):
                medians = {(r["size"], r["frames"]): statistics.median(r["first_ms"])
                           for r in run["results"]
                           if r["program"] == program and r["kind"] == kind}
                points = [(i, medians[c]) for i, c in enumerate(configs) if c in medians]
                if points:
                    ax.plot(*zip(*points), style, marker="o", markersize=3, color=colour,
                            label=f"{program}, {kind} strips")
        ax.set_xticks(range(len(configs)))
        ax.set_xticklabels([f"{frames} × {size}²" for size, frames in configs], rotation=30)
        ax.set_yscale("log")
        ax.set_title(implementation(run["sdl"]))
        ax.set_xlabel("strip: frames × frame size")
        ax.grid(True, which="both", alpha=0.3)
    axes[0][0].set_ylabel("first frame, ms (median)")
    axes[0][-1].legend(fontsize="small")
    figure.suptitle("From start to the first frame shown")
    figure.tight_layout()
    figure.savefig(out, dpi=100)


if __name__ == "__main__":
    main()
