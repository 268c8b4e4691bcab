#!/usr/bin/env python3
"""stripview's benchmark, side by side with ImageMagick's animate.

Starts a private Xvfb, plays generated strips with both programs in
alternating rounds (A B A B) and prints Markdown tables: pass period and
frames per second, CPU of the program and of the X server while playing and
while paused, peak RSS, time to the first frame, and instructions per pass
under callgrind. Usage: bench/run.py [--quick] STRIPVIEW [OUT.md]
Timing comes from outside the viewer: an LD_PRELOAD shim over SDL_Flip
(flipshim.c) and the window's pixels (sampler.c).
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
from make_slime import png  # noqa: E402

CONFIGS = [(32, 1), (32, 8), (32, 60), (256, 1), (256, 8), (256, 60), (1024, 1), (1024, 8)]
CALLGRIND = [(32, 8), (256, 8), (256, 60), (1024, 8)]
ROUNDS = 2
PLAY_SECONDS = 3.0
PAUSE_SECONDS = 2.0
TICK = os.sysconf("SC_CLK_TCK")


def log(*words):
    print(*words, file=sys.stderr, flush=True)


def strip(size, frames, path):
    """frames opaque frames of size x size, each its own colour, with a
    half-transparent band, so both blits do real work."""
    rows = []
    for y in range(size):
        row = bytearray()
        for f in range(frames):
            colour = bytes(((f * 67) % 256, (f * 131 + 40) % 256, (f * 29 + 90) % 256))
            alpha = 128 if size // 3 <= y < size // 2 else 255
            row += (colour + bytes((alpha,))) * size
        rows.append(row)
    with open(path, "wb") as out:
        out.write(png(size * frames, size, rows))


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def cpu_share(pids, seconds):
    """Per cent of one core each process used over the next seconds."""
    before = [cpu_ticks(p) for p in pids]
    time.sleep(seconds)
    return [100.0 * (cpu_ticks(p) - b) / TICK / seconds for p, b in zip(pids, before)]


def wait_window(env, name, pid, timeout=30):
    """Id of the first viewable window of pid's class name, polled."""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", name],
                               env=env, capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        if pid.poll() is not None:
            raise RuntimeError(f"{name} ended: {pid.stderr.read() if pid.stderr else ''}")
        time.sleep(0.005)
    raise RuntimeError(f"no {name} window")


def key(env, window, name):
    subprocess.run(["xdotool", "windowfocus", window, "key", "--window", window, name],
                   env=env, check=False)


def sample_changes(env, window, seconds):
    out = subprocess.run([SAMPLER, window, str(seconds)], env=env, capture_output=True, text=True)
    return [int(line.split()[0]) for line in out.stdout.split("\n") if line]


def periods_ms(stamps):
    return [(b - a) / 1e6 for a, b in zip(stamps, stamps[1:])]


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def viewer_round(env, xpid, work, size, frames):
    cfg = os.path.join(work, "strip.cfg")
    with open(cfg, "w") as out:
        out.write(f"strip.png {frames}\n")
    flips = os.path.join(work, "flips.log")
    if os.path.exists(flips):
        os.remove(flips)
    run_env = dict(env, LD_PRELOAD=SHIM, BENCH_FLIP_LOG=flips)
    started = time.monotonic_ns()
    proc = subprocess.Popen([VIEWER, cfg], cwd=work, env=run_env, stderr=subprocess.PIPE, text=True)
    window = wait_window(env, "stripview", proc)
    while not (os.path.exists(flips) and os.path.getsize(flips) > 0):
        time.sleep(0.001)
    with open(flips) as f:
        first = (int(f.readline()) - started) / 1e6
    time.sleep(0.5)
    skip = sum(1 for _ in open(flips))
    viewer_cpu, x_cpu = cpu_share([proc.pid, xpid], PLAY_SECONDS)
    stamps = [int(line) for line in open(flips)][skip:]
    key(env, window, "space")
    time.sleep(0.3)
    paused_cpu, paused_x = cpu_share([proc.pid, xpid], PAUSE_SECONDS)
    rss = peak_rss_kib(proc.pid)
    key(env, window, "Escape")
    proc.wait(timeout=10)
    periods = periods_ms(stamps)
    return {
        "first_ms": first, "median": statistics.median(periods), "p95": percentile(periods, 95),
        "p99": percentile(periods, 99), "fps": 1000 / statistics.mean(periods),
        "cpu": viewer_cpu, "x_cpu": x_cpu, "paused_cpu": paused_cpu, "paused_x": paused_x,
        "rss_mib": rss / 1024,
    }


def animate_round(env, xpid, work, size, frames):
    frames_dir = os.path.join(work, "frames")
    shutil.rmtree(frames_dir, ignore_errors=True)
    os.mkdir(frames_dir)
    started = time.monotonic_ns()
    subprocess.run(["convert", os.path.join(work, "strip.png"), "-crop", f"{size}x{size}",
                    "+repage", os.path.join(frames_dir, "frame%03d.png")], check=True)
    cropped = time.monotonic_ns()
    names = sorted(os.listdir(frames_dir))
    proc = subprocess.Popen(["animate", "-delay", "33x1000"] + names, cwd=frames_dir, env=env,
                            stderr=subprocess.DEVNULL)
    window = wait_window(env, "animate", proc)
    mapped = time.monotonic_ns()
    time.sleep(0.5)
    cpu, x_cpu = cpu_share([proc.pid, xpid], PLAY_SECONDS)
    shown = sample_changes(env, window, 2.0)
    rss = peak_rss_kib(proc.pid)
    proc.terminate()
    proc.wait(timeout=10)
    periods = periods_ms(shown) if frames > 1 else []
    return {
        "crop_ms": (cropped - started) / 1e6, "first_ms": (mapped - started) / 1e6,
        "median": statistics.median(periods) if periods else float("nan"),
        "p95": percentile(periods, 95), "p99": percentile(periods, 99),
        "fps": 1000 / statistics.mean(periods) if periods else float("nan"),
        "cpu": cpu, "x_cpu": x_cpu, "rss_mib": rss / 1024,
    }


def callgrind(env, work, size, frames, seconds=4.0):
    """Instructions inside runPlayback, in all and in the program's own code,
    and the passes they took (the flips the shim logged)."""
    cfg = os.path.join(work, "strip.cfg")
    with open(cfg, "w") as out:
        out.write(f"strip.png {frames}\n")
    out_file = os.path.join(work, "callgrind.out")
    flips = os.path.join(work, "flips.log")
    if os.path.exists(flips):
        os.remove(flips)
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                             "--toggle-collect=runPlayback*", VIEWER, cfg], cwd=work,
                            env=dict(env, LD_PRELOAD=SHIM, BENCH_FLIP_LOG=flips),
                            stderr=subprocess.DEVNULL)
    window = wait_window(env, "stripview", proc, timeout=120)
    time.sleep(seconds)
    key(env, window, "Escape")
    proc.wait(timeout=120)
    with open(out_file) as f:
        total = int(re.search(r"^(?:summary|totals):\s+(\d+)", f.read(), re.M).group(1))
    report = subprocess.run(["callgrind_annotate", "--inclusive=no", "--threshold=100", out_file],
                            capture_output=True, text=True).stdout
    own = 0
    top = []
    for line in report.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*([\d.]+)%\)\s+(.*)", line)
        if not m:
            continue
        if f"[{os.path.realpath(VIEWER)}]" in line:
            own += int(m.group(1).replace(",", ""))
        if len(top) < 6:
            top.append(f"{m.group(2)} % {m.group(3)}")
    passes = sum(1 for _ in open(flips))
    return {"total": total, "own": own, "passes": passes, "top": top}


def main():
    global VIEWER, SHIM, SAMPLER, CONFIGS, CALLGRIND, ROUNDS
    args = [a for a in sys.argv[1:] if a != "--quick"]
    if "--quick" in sys.argv:  # one small configuration, to try the script out
        CONFIGS, CALLGRIND, ROUNDS = [(32, 8)], [(32, 8)], 1
    VIEWER = os.path.abspath(args[0])
    out_path = args[1] if len(args) > 1 else None
    work = tempfile.mkdtemp(prefix="stripview-bench-")
    SHIM = os.path.join(work, "flipshim.so")
    SAMPLER = os.path.join(work, "sampler")
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", SHIM,
                    os.path.join(HERE, "flipshim.c"), "-ldl"], check=True)
    subprocess.run(["gcc", "-O2", "-o", SAMPLER, os.path.join(HERE, "sampler.c"), "-lX11"],
                   check=True)
    display = 99
    while os.path.exists(f"/tmp/.X11-unix/X{display}"):
        display += 1
    env = dict(os.environ, DISPLAY=f":{display}", SDL_VIDEODRIVER="x11")
    xvfb = subprocess.Popen(["Xvfb", f":{display}", "-noreset", "-nolisten", "tcp", "-screen",
                             "0", "1280x1280x24"], stderr=subprocess.DEVNULL)
    lines = []
    profile = []
    try:
        while subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode:
            time.sleep(0.05)
        begun = time.monotonic()
        sdl = subprocess.run(["sh", "-c", f"ldd {VIEWER} | grep -o 'libSDL[^ ]*' | head -n 3"],
                             capture_output=True, text=True).stdout.split()
        lines.append(f"Libraries: {', '.join(sdl)}; "
                     f"LD_LIBRARY_PATH={os.environ.get('LD_LIBRARY_PATH', '')}\n")
        lines.append("| frames | program | first frame ms | pass median ms | p95 | p99 | fps | "
                     "CPU % | X CPU % | paused CPU % | paused X % | peak RSS MiB |")
        lines.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
        ratios = []
        for size, frames in CONFIGS:
            part = time.monotonic()
            strip(size, frames, os.path.join(work, "strip.png"))
            results = {"viewer": [], "animate": []}
            for _ in range(ROUNDS):
                results["viewer"].append(viewer_round(env, xvfb.pid, work, size, frames))
                results["animate"].append(animate_round(env, xvfb.pid, work, size, frames))
            for name, rounds in results.items():
                med = {k: statistics.median(r[k] for r in rounds) for k in rounds[0]}
                spread = max(r["first_ms"] for r in rounds) - min(r["first_ms"] for r in rounds)
                first = f"{med['first_ms']:.0f} ±{spread / 2:.0f}"
                if name == "animate":
                    first += f" (crop {med['crop_ms']:.0f})"
                lines.append(
                    f"| {frames} × {size}² | {name} | {first} | {med['median']:.2f} | "
                    f"{med['p95']:.2f} | {med['p99']:.2f} | {med['fps']:.1f} | {med['cpu']:.1f} | "
                    f"{med['x_cpu']:.1f} | {med.get('paused_cpu', float('nan')):.1f} | "
                    f"{med.get('paused_x', float('nan')):.1f} | {med['rss_mib']:.1f} |")
                results[name] = med
            v, a = results["viewer"], results["animate"]
            ratios.append(f"| {frames} × {size}² | {v['first_ms'] / a['first_ms']:.2f} | "
                          f"{v['rss_mib'] / a['rss_mib']:.2f} | "
                          f"{(v['cpu'] + v['x_cpu']) / max(a['cpu'] + a['x_cpu'], 0.01):.2f} |")
            log(f"{frames} x {size}: {time.monotonic() - part:.0f} s")
        lines.append("\nRatios, viewer / animate (medians):\n")
        lines.append("| frames | first frame | peak RSS | CPU, program + X |")
        lines.append("|---|---|---|---|")
        lines += ratios
        lines.append("\nInstructions per pass under callgrind (runPlayback and what it calls):\n")
        lines.append("| frames | passes | instructions per pass | of them in stripview's code |")
        lines.append("|---|---|---|---|")
        for size, frames in CALLGRIND:
            part = time.monotonic()
            strip(size, frames, os.path.join(work, "strip.png"))
            c = callgrind(env, work, size, frames)
            per = c["total"] / c["passes"] if c["passes"] else float("nan")
            lines.append(f"| {frames} × {size}² | {c['passes']} | {per:,.0f} | "
                         f"{100 * c['own'] / max(c['total'], 1):.2f} % |")
            if (size, frames) == (256, 8):
                profile = c["top"]
            log(f"callgrind {frames} x {size}: {time.monotonic() - part:.0f} s")
        if profile:
            lines.append("\nWhere a pass of 8 × 256² spends its instructions (self cost, top six):\n")
            lines += [f"    {entry}" for entry in profile]
        lines.append(f"\nThe whole run took {time.monotonic() - begun:.0f} s.")
    finally:
        xvfb.terminate()
        shutil.rmtree(work, ignore_errors=True)
    text = "\n".join(lines) + "\n"
    print(text)
    if out_path:
        with open(out_path, "a") as out:
            out.write(text)


if __name__ == "__main__":
    main()
