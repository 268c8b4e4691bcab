#!/usr/bin/env python3
"""The largest strips: seconds from the start to the window step (the call
of SDL_SetVideoMode, on SDL's dummy driver, which opens a window of any
size) for stripview, which decodes in its walled child, against the floor,
which decodes in its own process, and the most memory the machine gave the
two at once (the drop of MemAvailable, sampled every 10 ms: the child's
surface, the shared memory and the program's own pages together). The
strips are RGBA PNGs of rows of noise, which neither PNG nor the decode
can shorten. Figures, not a test.
Usage: largest.py STRIPVIEW TRACESHIM FLOOR [OUT.md]"""
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SIZES = [(4096, 4096, 4096), (16383, 8192, 16383), (16383, 32767, 16383)]  # width, height, frames
ROUNDS = 3


def write_png(path, width, height):
    rng = random.Random(1216)
    block = bytes(rng.getrandbits(8) for _ in range(1 << 16)) * 2
    stride = 4 * width
    compressor = zlib.compressobj(1)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    source = block * (stride // len(block) + 2)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        pending, size = [], 0
        for y in range(height + 1):
            if y < height:
                at = (y * 7919) % (1 << 16)
                pending.append(compressor.compress(b"\0" + source[at:at + stride]))
            else:
                pending.append(compressor.flush())
            size += len(pending[-1])
            if size >= 1 << 26 or y == height:
                out.write(chunk(b"IDAT", b"".join(pending)))
                pending, size = [], 0
        out.write(chunk(b"IEND", b""))


def available_kib():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1])
    return 0


def to_window(argv, cwd, shim):
    """Seconds to the window step, and the most memory taken meanwhile, in MiB."""
    trace = os.path.join(cwd, "largest.trace")
    if os.path.exists(trace):
        os.remove(trace)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", LD_PRELOAD=shim, BENCH_TRACE_LOG=trace)
    before = available_kib()
    lowest = [before]
    done = threading.Event()

    def sample():
        while not done.is_set():
            lowest[0] = min(lowest[0], available_kib())
            time.sleep(0.01)

    sampler = threading.Thread(target=sample)
    sampler.start()
    started = time.monotonic_ns()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stderr=subprocess.DEVNULL)
    try:
        while True:
            if os.path.exists(trace):
                with open(trace) as lines:
                    events = dict(line.split() for line in lines if line.strip())
                if "window" in events:
                    return (int(events["window"]) - started) / 1e9, (before - lowest[0]) / 1024
            if proc.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended before its window")
            time.sleep(0.002)
    finally:
        done.set()
        sampler.join()
        proc.kill()
        proc.wait()


def main():
    viewer, shim, floor = (os.path.abspath(a) for a in sys.argv[1:4])
    out_path = sys.argv[4] if len(sys.argv) > 4 else None
    work = tempfile.mkdtemp(prefix="stripview-largest-")
    lines = [f"\nThe largest strips, {ROUNDS} rounds each: seconds to the window step and the most "
             "memory taken meanwhile, medians (min–max):\n",
             "| strip | pixels | stripview s | floor s | ratio | stripview peak MiB | floor peak MiB |",
             "|---|---|---|---|---|---|---|"]
    try:
        for width, height, frames in SIZES:
            strip = os.path.join(work, "strip.png")
            write_png(strip, width, height)
            with open(os.path.join(work, "strip.cfg"), "w") as config:
                config.write(f"strip.png {frames}\n")
            walled, alone = [], []
            for _ in range(ROUNDS):
                walled.append(to_window([viewer, "strip.cfg"], work, shim))
                alone.append(to_window([floor, "strip.png", str(frames)], work, shim))
            w, a = ([s for s, _ in r] for r in (walled, alone))
            spread = lambda v, d: f"{statistics.median(v):.{d}f} ({min(v):.{d}f}–{max(v):.{d}f})"
            lines.append(f"| {width} × {height} | {width * height * 4 / 2**30:.2f} GiB | {spread(w, 2)} | "
                         f"{spread(a, 2)} | {statistics.median(w) / statistics.median(a):.2f} | "
                         f"{statistics.median(m for _, m in walled):.0f} | "
                         f"{statistics.median(m for _, m in alone):.0f} |")
            print(lines[-1], flush=True)
            os.remove(strip)
    finally:
        subprocess.run(["rm", "-rf", work])
    if out_path:
        with open(out_path, "a") as out:
            out.write("\n".join(lines) + "\n")
    else:
        print("\n".join(lines))


if __name__ == "__main__":
    main()
