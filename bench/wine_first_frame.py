#!/usr/bin/env python3
"""The Windows zip's first frame under Wine, beside the native program's.

Each program plays each strip (the example, slime.cfg, and the strips
named with --strip) from its start to the first frame of the strip on the
screen, one program at a time, the programs alternating, for ROUNDS rounds
after a warm-up run of each. The first frame is read from the screen as a
user sees it (bench/first_paint.c), so one clock times the program under
Wine and the native one alike. The Windows programs share one Wine prefix
and one Wine server, kept running throughout (a warm server, as a user's
second start has it), on an Xvfb of their own.

Figures, not a test: the medians with their spread (min-max) and each
median against the first program's, as a Markdown table on standard output.
Usage: bench/wine_first_frame.py [--rounds=N] [--strip=SIZE:FRAMES,...] LABEL=PROGRAM ...
  PROGRAM: a zip of scripts/windows (its stripview.exe runs under Wine), a
  native stripview, or a Windows build of the floor (bench/floor.cpp, which
  decodes in its own process: no child), run under Wine beside the DLLs of
  the zip named before it; compare two zips side by side by naming both.
  `make bench-windows` builds the zip, the native program and the floor
  for Windows (bench/floor_windows.cpp) and runs it on the three.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run import log, start_xvfb, strip  # noqa: E402

ROUNDS = 8


def build_first_paint(work):
    out = os.path.join(work, "first_paint")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "sdl", "SDL_image", "x11"],
                           capture_output=True, text=True, check=True).stdout.split()
    subprocess.run(["gcc", "-O2", "-o", out, os.path.join(HERE, "first_paint.c")] + flags,
                   check=True)
    return out


def wine_environment(work, env):
    """A fresh prefix and a server that stays up; Wine's own noise off."""
    env = dict(env, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d",
               XDG_CONFIG_HOME=os.path.join(work, "xdg/config"),
               XDG_DATA_HOME=os.path.join(work, "xdg/data"),
               XDG_CACHE_HOME=os.path.join(work, "xdg/cache"),
               TMPDIR=tempfile.mkdtemp(prefix="wine"))
    env.pop("SDL_VIDEODRIVER", None)
    return env


def start_wine(env):
    """The prefix made; Wine's services hold on to whatever output they get."""
    os.makedirs(env["WINEPREFIX"])
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["wineserver", "-p"], env=env, check=True, **quiet)
    subprocess.run(["wineboot", "-i"], env=env, check=True, **quiet)


def program_command(label, path, work, last_app):
    """The command that starts the program (the zip's exe under Wine), and
    the folder of its DLLs."""
    if path.endswith(".exe"):
        if not last_app:
            sys.exit(f"{label}: name a zip before it, whose DLLs it takes")
        shutil.copy(path, last_app)
        return ["wine", os.path.join(last_app, os.path.basename(path))], last_app
    if not path.endswith(".zip"):
        return [os.path.abspath(path)], last_app
    into = os.path.join(work, "app-" + label)
    with zipfile.ZipFile(path) as archive:
        archive.extractall(into)
    exe = [os.path.join(root, name) for root, _, names in os.walk(into) for name in names
           if name == "stripview.exe"]
    return ["wine", exe[0]], os.path.dirname(exe[0])


def first_frame(command, env, first_paint, folder, config, image, frames):
    """Milliseconds from the start to the first frame on the screen. A
    floor takes the strip and its count; stripview its configuration file."""
    name = os.path.splitext(os.path.basename(command[-1]))[0]
    arguments = [image, str(frames)] if name != "stripview" else [config]
    started = time.monotonic_ns()
    proc = subprocess.Popen(command + arguments, cwd=folder, env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        shown = subprocess.run([first_paint, image, str(frames), name, "30"], env=env,
                               capture_output=True, text=True)
        if shown.returncode != 0:
            raise RuntimeError(f"{' '.join(command)}: no frame of {image} shown")
        return (int(shown.stdout) - started) / 1e6
    finally:
        proc.kill()
        proc.wait(timeout=30)


def main():
    rounds = ROUNDS
    sizes = []
    programs = []
    for arg in sys.argv[1:]:
        if arg.startswith("--rounds="):
            rounds = int(arg.split("=", 1)[1])
        elif arg.startswith("--strip="):
            sizes = [tuple(int(n) for n in c.split(":")) for c in arg.split("=", 1)[1].split(",")]
        elif "=" in arg:
            programs.append(tuple(arg.split("=", 1)))
        else:
            sys.exit(__doc__)
    if not programs:
        sys.exit(__doc__)
    work = tempfile.mkdtemp(prefix="wine-first-frame")
    xvfb, env = start_xvfb()
    wine_env = None
    try:
        first_paint = build_first_paint(work)
        examples = os.path.join(HERE, "..", "examples")
        strips = [("example (slime.cfg, 8 × 28²)", examples, "slime.cfg", "slime.png", 8)]
        for size, frames in sizes:
            folder = os.path.join(work, f"strip-{size}-{frames}")
            os.mkdir(folder)
            strip(size, frames, os.path.join(folder, "strip.png"))
            with open(os.path.join(folder, "strip.cfg"), "w") as out:
                out.write(f"strip.png {frames}\n")
            strips.append((f"{frames} × {size}² flat", folder, "strip.cfg", "strip.png", frames))
        commands = []
        last_app = None
        for label, path in programs:
            command, last_app = program_command(label, path, work, last_app)
            if command[0] == "wine" and wine_env is None:
                wine_env = wine_environment(work, env)
                start_wine(wine_env)
            commands.append((label, command, wine_env if command[0] == "wine" else env))
        times = {}
        for name, folder, config, image, frames in strips:
            png = os.path.join(folder, image)
            for label, command, run_env in commands:
                first_frame(command, run_env, first_paint, folder, config, png, frames)
            for r in range(rounds):
                for label, command, run_env in commands:
                    ms = first_frame(command, run_env, first_paint, folder, config, png, frames)
                    times.setdefault((name, label), []).append(ms)
                log(f"{name}: round {r + 1} of {rounds}")
        print(f"First frame under Wine and natively, ms: median (min–max) of {rounds} rounds,"
              " the programs alternating, a warm Wine server.\n")
        print("| strip | " + " | ".join(label for label, _ in programs) + " |")
        print("|---" * (len(programs) + 1) + "|")
        for name, *_ in strips:
            base = statistics.median(times[(name, programs[0][0])])
            cells = []
            for label, _ in programs:
                values = times[(name, label)]
                median = statistics.median(values)
                cells.append(f"{median:.0f} ({min(values):.0f}–{max(values):.0f}), "
                             f"{median / base:.2f} ×")
            print(f"| {name} | " + " | ".join(cells) + " |")
    finally:
        if wine_env:
            for how in ("-k", "-w"):
                subprocess.run(["wineserver", how], env=wine_env, check=False,
                               stderr=subprocess.DEVNULL)
            shutil.rmtree(wine_env["TMPDIR"], ignore_errors=True)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
