#!/usr/bin/env python3
"""stripview over a long session: plays 8 frames of 256 x 256 on a private
Xvfb for SOAK_SECONDS (600 by default) with a key pressed every 3 seconds
(Space, the arrows, 1, 2, 3 in turn), sampling once a second the peak and
current RSS, the open descriptors and the passes (from the flip shim).
Prints a Markdown report: the growth after the first minute and the worst
pass. A figure, not a test. Usage: bench/soak.py STRIPVIEW [OUT.md]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run  # noqa: E402
from run import (key, log, periods_ms, start_xvfb, status_kib, strip, traced,  # noqa: E402
                 wait_window, write_config, write_report)

KEYS = ["space", "Right", "Left", "space", "1", "2", "3", "Right", "Left", "1"]


def main():
    viewer = os.path.abspath(sys.argv[1])
    out_path = sys.argv[2] if len(sys.argv) > 2 else None
    seconds = int(os.environ.get("SOAK_SECONDS", "600"))
    work = tempfile.mkdtemp(prefix="stripview-soak-")
    run.build_shim(work)
    xvfb, env = start_xvfb("640x480")
    try:
        strip(256, 8, os.path.join(work, "strip.png"))
        write_config(work, 8)
        flips = os.path.join(work, "flips.log")
        proc = subprocess.Popen([viewer, "strip.cfg"], cwd=work, env=traced(env, flips),
                                stderr=subprocess.PIPE, text=True)
        window = wait_window(env, "stripview", proc)
        while not os.path.exists(flips):
            time.sleep(0.01)
        begun = time.monotonic()
        samples = []
        read = 0
        last_flip = None
        with open(flips) as flip_log:
            for second in range(1, seconds + 1):
                time.sleep(max(0.0, begun + second - time.monotonic()))
                if second % 3 == 0:
                    key(env, window, KEYS[(second // 3) % len(KEYS)])
                stamps = [int(stamp) for event, stamp in map(str.split, flip_log.readlines())
                          if event == "flip"]
                read += len(stamps)
                periods = periods_ms(([last_flip] if last_flip is not None else []) + stamps)
                last_flip = stamps[-1] if stamps else last_flip
                samples.append({
                    "second": second, "hwm": status_kib(proc.pid, "VmHWM"),
                    "rss": status_kib(proc.pid, "VmRSS"),
                    "fds": len(os.listdir(f"/proc/{proc.pid}/fd")),
                    "worst": max(periods) if periods else float("nan"),
                    "median": statistics.median(periods) if periods else float("nan"),
                })
                if second % 60 == 0:
                    s = samples[-1]
                    log(f"{second} s: RSS {s['rss']} kB, peak {s['hwm']} kB, {s['fds']} fds")
        key(env, window, "Escape")
        status = proc.wait(timeout=10)
    finally:
        xvfb.terminate()
        shutil.rmtree(work, ignore_errors=True)

    minute = samples[min(59, len(samples) - 1)]
    end = samples[-1]
    worst = max(samples, key=lambda s: s["worst"])
    sdl = run.sdl_libraries(viewer)
    lines = [
        f"Soak: 8 × 256², {seconds} s, a key every 3 s; {', '.join(sdl)}; "
        f"{read} passes; exit status {status}.\n",
        "| | at 1 s | at 60 s | at the end | growth after the first minute |",
        "|---|---|---|---|---|",
        f"| RSS kB | {samples[0]['rss']} | {minute['rss']} | {end['rss']} | "
        f"{end['rss'] - minute['rss']:+d} |",
        f"| peak RSS kB | {samples[0]['hwm']} | {minute['hwm']} | {end['hwm']} | "
        f"{end['hwm'] - minute['hwm']:+d} |",
        f"| open descriptors | {samples[0]['fds']} | {minute['fds']} | {end['fds']} | "
        f"{end['fds'] - minute['fds']:+d} |",
        "",
        f"Pass period: median of the per-second medians "
        f"{statistics.median(s['median'] for s in samples):.2f} ms; worst pass "
        f"{worst['worst']:.2f} ms, in second {worst['second']}.",
    ]
    write_report(lines, out_path)


if __name__ == "__main__":
    main()
