#!/usr/bin/env python3
"""stripview's benchmark, beside the floor and ImageMagick's animate.

The floor (floor.cpp) does only the SDL work that stripview is specified to
do; animate is what a user might use instead. For each strip of the matrix:

- first frame: at least 8 rounds, the three programs alternating, one at a
  time, each from its start to its first flip (animate: to its window), and
  for stripview where its start-up goes (the trace shim's events);
- steady state: 3 rounds, the three programs side by side, each on an Xvfb
  of its own so that each X server's CPU is its client's: 10 s playing, then
  5 s with stripview paused (the floor plays on: a paused pass does the same
  work), CPU of every thread of each process and of its X server from the
  scheduler's figures (/proc/PID/task/*/schedstat, nanoseconds), pass
  periods from the flips (animate's from its window's centre, sampled for
  1 s of the paused span, whose animate figures are not taken), peak RSS;
- instructions per pass under callgrind.

Medians with their spread (min-max) go to Markdown tables.
Usage: bench/run.py [--quick] [--configs=SIZE:FRAMES,...] STRIPVIEW [OUT.md]
       bench/run.py --startup ... STRIPVIEW [OUT.md]   (first frame and its breakdown only)
"""
import json
import os
import re
import shlex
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
ROUNDS = 3
FIRST_ROUNDS = 8
PLAY_SECONDS = 10.0
PAUSE_SECONDS = 5.0
PROGRAMS = ["stripview", "floor", "animate"]
KINDS = ["flat", "art"]
STEPS = ["load-started", "strip-loaded", "sdl-started", "window", "flip"]


def log(*words):
    print(*words, file=sys.stderr, flush=True)


def start_xvfb(size="1280x1280"):
    """A private Xvfb on a display number it picks itself, and the
    environment that reaches it."""
    proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp",
                             "-screen", "0", f"{size}x24"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    number = proc.stdout.readline().strip()
    env = dict(os.environ, DISPLAY=f":{number}", SDL_VIDEODRIVER="x11")
    while subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode:
        time.sleep(0.05)
    return proc, env


def band_alpha(size, y):
    """The half-transparent band across every frame, a sixth of its height."""
    return 128 if size // 3 <= y < size // 2 else 255


def strip(size, frames, path, art=False):
    """frames frames of size x size with a half-transparent band, so both
    blits do real work. Flat: each frame its own colour, which PNG packs
    into almost nothing. Art: ImageMagick's plasma fractal with a fixed
    seed, which compresses like painted sprites and so decodes like them."""
    width = size * frames
    if art:
        rgb = subprocess.run(["convert", "-size", f"{width}x{size}", "-seed", "1216",
                              "plasma:fractal", "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
    rows = []
    for y in range(size):
        alpha = bytes((band_alpha(size, y),))
        row = bytearray()
        if art:
            line = rgb[3 * width * y:3 * width * (y + 1)]
            row = bytearray(4 * width)
            for channel in range(3):
                row[channel::4] = line[channel::3]
            row[3::4] = alpha * width
        else:
            for f in range(frames):
                colour = bytes(((f * 67) % 256, (f * 131 + 40) % 256, (f * 29 + 90) % 256))
                row += (colour + alpha) * size
        rows.append(row)
    with open(path, "wb") as out:
        out.write(png(width, size, rows))


def cpu_ns(pid):
    """CPU time of every thread of pid so far, in nanoseconds."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total


def status_kib(pid, field):
    """A figure in kB from /proc/PID/status: VmHWM, VmRSS."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_share(pids, seconds):
    """Per cent of one core each process used over the next seconds."""
    before = [cpu_ns(p) for p in pids]
    begun = time.monotonic()
    time.sleep(seconds)
    span = time.monotonic() - begun
    return [100.0 * (cpu_ns(p) - b) / 1e9 / span for p, b in zip(pids, before)]


def wait_window(env, name, proc, timeout=30):
    """Id of the first viewable window of the class name, polled."""
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", name],
                               env=env, capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        if proc.poll() is not None:
            raise RuntimeError(f"{name} ended: {proc.stderr.read() if proc.stderr else ''}")
        time.sleep(0.005)
    raise RuntimeError(f"no {name} window")


def key(env, window, name):
    subprocess.run(["xdotool", "windowfocus", window, "key", "--window", window, name],
                   env=env, check=False)


def traced(env, trace):
    """env with the trace shim writing to trace, which starts empty."""
    if os.path.exists(trace):
        os.remove(trace)
    return dict(env, LD_PRELOAD=SHIM, BENCH_TRACE_LOG=trace)


def write_config(work, frames):
    with open(os.path.join(work, "strip.cfg"), "w") as out:
        out.write(f"strip.png {frames}\n")


def periods_ms(stamps):
    return [(b - a) / 1e6 for a, b in zip(stamps, stamps[1:])]


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def read_trace(path):
    events = {}
    flips = []
    if os.path.exists(path):
        with open(path) as trace:
            for line in trace:
                name, stamp = line.split()
                if name == "flip":
                    flips.append(int(stamp))
                else:
                    events.setdefault(name, int(stamp))
    return events, flips


def command(program, work, frames):
    if program == "stripview":
        write_config(work, frames)
        return [VIEWER, "strip.cfg"], work
    if program == "floor":
        return [FLOOR, "strip.png", str(frames)], work
    frames_dir = os.path.join(work, "frames")
    names = sorted(os.listdir(frames_dir))
    return ["animate", "-delay", "33x1000"] + names, frames_dir


def crop_frames(work, size):
    """animate plays one file a frame: the strip cut up by ImageMagick."""
    frames_dir = os.path.join(work, "frames")
    shutil.rmtree(frames_dir, ignore_errors=True)
    os.mkdir(frames_dir)
    subprocess.run(["convert", os.path.join(work, "strip.png"), "-crop", f"{size}x{size}",
                    "+repage", os.path.join(frames_dir, "frame%03d.png")], check=True)


def first_frame(program, env, work, size, frames):
    """Milliseconds from the start to the first flip (animate: the cut-up
    frames and its window), and the start-up events after the start."""
    trace = os.path.join(work, f"{program}.trace")
    started = time.monotonic_ns()
    if program == "animate":
        crop_frames(work, size)
    argv, cwd = command(program, work, frames)
    proc = subprocess.Popen(argv, cwd=cwd, env=traced(env, trace), stderr=subprocess.DEVNULL)
    try:
        if program == "animate":
            wait_window(env, "animate", proc)
            return (time.monotonic_ns() - started) / 1e6, {}
        until = time.monotonic() + 30
        while not read_trace(trace)[1]:
            if time.monotonic() > until or proc.poll() is not None:
                raise RuntimeError(f"{program} showed no frame")
            time.sleep(0.001)
        events, flips = read_trace(trace)
        events["flip"] = flips[0]
        return (flips[0] - started) / 1e6, {k: (v - started) / 1e6 for k, v in events.items()}
    finally:
        proc.kill()  # the floor, like SDL, takes SIGTERM as a quit event it ignores
        proc.wait(timeout=10)


def steady_round(servers, work, size, frames):
    """The three programs side by side, each on its own X server."""
    procs, windows = {}, {}
    for program in PROGRAMS:
        trace = os.path.join(work, f"{program}.trace")
        argv, cwd = command(program, work, frames)
        procs[program] = subprocess.Popen(
            argv, cwd=cwd, env=traced(servers[program][1], trace),
            stderr=subprocess.PIPE if program != "animate" else subprocess.DEVNULL, text=True)
    for program in PROGRAMS:
        windows[program] = wait_window(servers[program][1], program, procs[program])
    time.sleep(0.5)
    played = {p: len(read_trace(os.path.join(work, f"{p}.trace"))[1]) for p in PROGRAMS[:2]}
    pids = [pid for p in PROGRAMS for pid in (procs[p].pid, servers[p][0].pid)]
    playing = cpu_share(pids, PLAY_SECONDS)
    stamps = {p: read_trace(os.path.join(work, f"{p}.trace"))[1][played[p]:] for p in PROGRAMS[:2]}
    key(servers["stripview"][1], windows["stripview"], "space")
    time.sleep(0.3)
    # animate's frames are sampled meanwhile: its paused figures are not taken,
    # and the sampler's own core is not the others'.
    sampler = subprocess.Popen([SAMPLER, windows["animate"], "1.0"], env=servers["animate"][1],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    paused = cpu_share(pids[:4], PAUSE_SECONDS)
    sampled = sampler.communicate()[0]
    shown = [int(line.split()[0]) for line in sampled.split("\n") if line] if frames > 1 else []
    results = {}
    for i, program in enumerate(PROGRAMS):
        periods = periods_ms(stamps[program] if program in stamps else shown)
        results[program] = {
            "median": statistics.median(periods) if periods else float("nan"),
            "p95": percentile(periods, 95), "p99": percentile(periods, 99),
            "fps": 1000 / statistics.mean(periods) if periods else float("nan"),
            "cpu": playing[2 * i], "x_cpu": playing[2 * i + 1],
            "paused_cpu": paused[2 * i] if i < 2 else float("nan"),
            "paused_x": paused[2 * i + 1] if i < 2 else float("nan"),
            "rss_mib": status_kib(procs[program].pid, "VmHWM") / 1024,
        }
    for program in PROGRAMS[:2]:
        key(servers[program][1], windows[program], "Escape")
    procs["animate"].terminate()
    for proc in procs.values():
        proc.wait(timeout=10)
    return results


def callgrind(env, work, size, frames, seconds=3.0):
    """Instructions inside runPlayback, in all and in the program's own code,
    and the passes they took (the flips the shim logged)."""
    write_config(work, frames)
    out_file = os.path.join(work, "callgrind.out")
    trace = os.path.join(work, "callgrind.trace")
    proc = subprocess.Popen(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}",
                             "--toggle-collect=runPlayback*", VIEWER, "strip.cfg"], cwd=work,
                            env=traced(env, trace), stderr=subprocess.DEVNULL)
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
    passes = len(read_trace(trace)[1])
    return {"total": total, "own": own, "passes": passes, "top": top}


def spread(values, digits=0):
    """The median with the range: 'median (min-max)'."""
    f = f"{{:.{digits}f}}"
    return (f"{f.format(statistics.median(values))} "
            f"({f.format(min(values))}–{f.format(max(values))})")


def ratio(a, b):
    return a / b if b else float("nan")


def build_shim(work):
    """The trace shim, built into work, for traced()."""
    global SHIM
    SHIM = os.path.join(work, "traceshim.so")
    subprocess.run(["gcc", "-O2", "-shared", "-fPIC", "-o", SHIM,
                    os.path.join(HERE, "traceshim.c"), "-ldl"], check=True)


def build_helpers(work):
    global SAMPLER, FLOOR
    build_shim(work)
    SAMPLER = os.path.join(work, "sampler")
    FLOOR = os.path.join(work, "floor")
    subprocess.run(["gcc", "-O2", "-o", SAMPLER, os.path.join(HERE, "sampler.c"), "-lX11"],
                   check=True)
    # pkg-config escapes the blanks of a path with a backslash, as a shell would.
    flags = shlex.split(subprocess.run(["pkg-config", "--cflags", "--libs", "sdl", "SDL_image"],
                                       capture_output=True, text=True, check=True).stdout)
    subprocess.run(["g++", "-O2", "-std=c++17", "-o", FLOOR, os.path.join(HERE, "floor.cpp")]
                   + flags, check=True)


def sdl_libraries(program):
    """The SDL libraries the program links, as ldd names them."""
    return subprocess.run(["sh", "-c", "ldd \"$0\" | grep -o 'libSDL[^ ]*' | head -n 3", program],
                          capture_output=True, text=True).stdout.split()


def sdl_version():
    """The SDL 1.2 built against: 1.2.15 is the classic one, later ones compat."""
    return subprocess.run(["pkg-config", "--modversion", "sdl"], capture_output=True,
                          text=True, check=True).stdout.strip()


def startup_table(rounds_by_config):
    """Where stripview's start-up goes: each step's median time after the start."""
    lines = ["| frames | " + " | ".join(STEPS) + " |", "|---" * (len(STEPS) + 1) + "|"]
    for label, rounds in rounds_by_config:
        cells = []
        for step in STEPS:
            values = [r[step] for r in rounds if step in r]
            cells.append(f"{statistics.median(values):.1f}" if values else "–")
        lines.append(f"| {label} | " + " | ".join(cells) + " |")
    return lines


def write_report(lines, out_path):
    """Prints the report and adds it to out_path, when there is one."""
    text = "\n".join(lines) + "\n"
    print(text)
    if out_path:
        with open(out_path, "a") as out:
            out.write(text + "\n")


def main():
    global VIEWER, CONFIGS, CALLGRIND, ROUNDS, FIRST_ROUNDS, PROGRAMS
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    startup_only = "--startup" in sys.argv
    if "--quick" in sys.argv:  # one small configuration, to try the script out
        CONFIGS, CALLGRIND, ROUNDS, FIRST_ROUNDS = [(32, 8)], [(32, 8)], 1, 2
    for option in sys.argv[1:]:  # --configs=256:60,1024:8: only these strips
        if option.startswith("--configs="):
            CONFIGS = [tuple(int(n) for n in c.split(":")) for c in option[10:].split(",")]
            CALLGRIND = [c for c in CALLGRIND if c in CONFIGS]
    VIEWER = os.path.abspath(args[0])
    out_path = args[1] if len(args) > 1 else None
    work = tempfile.mkdtemp(prefix="stripview-bench-")
    build_helpers(work)
    servers = {p: start_xvfb() for p in PROGRAMS}
    lines = []
    profile = []
    try:
        begun = time.monotonic()
        sdl = sdl_libraries(VIEWER)
        lines.append(f"Libraries: {', '.join(sdl)}; "
                     f"LD_LIBRARY_PATH={os.environ.get('LD_LIBRARY_PATH', '')}\n")
        first_lines = ["| frames | strip | program | first frame ms, median (min–max) |",
                       "|---|---|---|---|"]
        steady_lines = [
            "| frames | program | pass median ms | p95 | p99 | fps | CPU % | X CPU % | "
            "paused CPU % | paused X % | peak RSS MiB |", "|---|---|---|---|---|---|---|---|---|---|---|"]
        ratio_lines = [
            "| frames | first frame / floor, flat | first frame / floor, art | "
            "CPU playing / floor | CPU paused / floor | "
            "peak RSS / floor | first frame / animate | CPU / animate | peak RSS / animate |",
            "|---|---|---|---|---|---|---|---|---|"]
        breakdown = []
        data = []
        for size, frames in CONFIGS:
            part = time.monotonic()
            label = f"{frames} × {size}²"
            firsts = {}
            for kind in KINDS:
                strip(size, frames, os.path.join(work, "strip.png"), art=kind == "art")
                first = {p: [] for p in PROGRAMS}
                events = []
                for _ in range(FIRST_ROUNDS):
                    for program in (PROGRAMS if not startup_only else PROGRAMS[:2]):
                        env = servers[program][1]
                        ms, steps = first_frame(program, env, work, size, frames)
                        first[program].append(ms)
                        if program == "stripview":
                            events.append(steps)
                breakdown.append((f"{label}, {kind}", events))
                for program in PROGRAMS:
                    if first[program]:
                        first_lines.append(
                            f"| {label} | {kind} | {program} | {spread(first[program])} |")
                        data.append({"size": size, "frames": frames, "kind": kind,
                                     "program": program, "first_ms": first[program]})
                firsts[kind] = first
            # The steady state on the flat strip, which is then on disk again.
            strip(size, frames, os.path.join(work, "strip.png"))
            first_ratio = " | ".join(
                f"{ratio(statistics.median(firsts[k]['stripview']), statistics.median(firsts[k]['floor'])):.2f}"
                for k in KINDS)
            if startup_only:
                ratio_lines.append(f"| {label} | {first_ratio} | | | | | | |")
                log(f"{label}: {time.monotonic() - part:.0f} s")
                continue
            first = firsts["flat"]
            rounds = [steady_round(servers, work, size, frames) for _ in range(ROUNDS)]
            med = {}
            for program in PROGRAMS:
                r = [x[program] for x in rounds]
                med[program] = {k: statistics.median(x[k] for x in r) for k in r[0]}
                m = med[program]
                steady_lines.append(
                    f"| {label} | {program} | {spread([x['median'] for x in r], 2)} | "
                    f"{m['p95']:.2f} | {m['p99']:.2f} | {m['fps']:.1f} | "
                    f"{spread([x['cpu'] for x in r], 2)} | {spread([x['x_cpu'] for x in r], 2)} | "
                    f"{m['paused_cpu']:.2f} | {m['paused_x']:.2f} | "
                    f"{spread([x['rss_mib'] for x in r], 1)} |")
            v, f, a = med["stripview"], med["floor"], med["animate"]
            fv, ff, fa = (statistics.median(first[p]) for p in PROGRAMS)
            ratio_lines.append(
                f"| {label} | {first_ratio} | {ratio(v['cpu'] + v['x_cpu'], f['cpu'] + f['x_cpu']):.2f} | "
                f"{ratio(v['paused_cpu'] + v['paused_x'], f['paused_cpu'] + f['paused_x']):.2f} | "
                f"{ratio(v['rss_mib'], f['rss_mib']):.2f} | {ratio(fv, fa):.2f} | "
                f"{ratio(v['cpu'] + v['x_cpu'], a['cpu'] + a['x_cpu']):.2f} | "
                f"{ratio(v['rss_mib'], a['rss_mib']):.2f} |")
            log(f"{label}: {time.monotonic() - part:.0f} s")
        lines.append(f"First frame, {FIRST_ROUNDS} rounds each, one program at a time:\n")
        lines += first_lines
        lines.append("\nWhere stripview's start-up goes: ms after the start, medians:\n")
        lines += startup_table(breakdown)
        if not startup_only:
            lines.append(f"\nSteady state, {ROUNDS} rounds of {PLAY_SECONDS:.0f} s playing and "
                         f"{PAUSE_SECONDS:.0f} s paused, each program on its own X server; "
                         "CPU is program and X server, medians (min–max):\n")
            lines += steady_lines
        lines.append("\nRatios of medians (CPU: program and its X server):\n")
        lines += ratio_lines
        if not startup_only:
            lines.append("\nInstructions per pass under callgrind (runPlayback and what it calls):\n")
            lines.append("| frames | passes | instructions per pass | of them in stripview's code |")
            lines.append("|---|---|---|---|")
            for size, frames in CALLGRIND:
                part = time.monotonic()
                strip(size, frames, os.path.join(work, "strip.png"))
                c = callgrind(servers["stripview"][1], work, size, frames)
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
        if out_path:
            version = sdl_version()
            with open(f"{out_path}.sdl-{version}.json", "w") as out:
                json.dump({"sdl": version, "libraries": sdl, "results": data}, out)
    finally:
        for proc, _ in servers.values():
            proc.terminate()
        shutil.rmtree(work, ignore_errors=True)
    write_report(lines, out_path)


if __name__ == "__main__":
    main()
