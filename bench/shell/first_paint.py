#!/usr/bin/env python3
"""Prints how long the window takes to show its frame and its first screen.

Starts the program under its own Xvfb display (no window manager: the window sits at the
screen's top left), grabs the screen's top-left corner 20 times a second with ffmpeg, and reports
for each run the time from the start of the program to
  - the first frame the window paints (and its colour), and
  - the first frame that shows the page's top bar (dark logo letters).
Each run has a fresh home, so the page shows its first screen, the connection settings.
The runs alternate between WebKit's default rendering and WEBKIT_DISABLE_COMPOSITING_MODE=1,
which shows how much of the wait is the compositor's first frame.

  python3 bench/shell/first_paint.py [--app build/shell/vantorel] [--runs 3]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FPS = 20
CROP_W, CROP_H, CROP_X, CROP_Y = 240, 30, 10, 10  # around the logo of the top bar
GRAB_SECONDS = 8


def start_display():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24"],
                            pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def one_run(app, display, extra_env):
    home = tempfile.mkdtemp(prefix="vt-first-paint-")
    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_CONFIG_HOME=f"{home}/.config", **extra_env)
    grab = subprocess.Popen(
        ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-framerate", str(FPS),
         "-video_size", f"{CROP_W}x{CROP_H}", "-i", f"{display}+{CROP_X},{CROP_Y}",
         "-t", str(GRAB_SECONDS), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        stdout=subprocess.PIPE, env=env)
    time.sleep(0.5)  # the grab is running
    started = 0.5
    program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frame_bytes = CROP_W * CROP_H * 3
    shown = content = None
    colour = None
    index = 0
    while True:
        frame = grab.stdout.read(frame_bytes)
        if len(frame) < frame_bytes:
            break
        at = index / FPS - started
        index += 1
        pixels = [frame[i:i + 3] for i in range(0, frame_bytes, 3)]
        if shown is None and any(sum(p) > 150 for p in pixels):
            shown = at
            colour = "#%02x%02x%02x" % tuple(max(pixels, key=pixels.count))
        if shown is not None and content is None and any(sum(p) < 150 for p in pixels):
            content = at
    grab.wait()
    program.terminate()
    program.wait()
    shutil.rmtree(home, ignore_errors=True)
    return shown, colour, content


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", default=os.path.join(os.path.dirname(__file__), "../../build/shell/vantorel"))
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    xvfb, display = start_display()
    modes = [("default rendering", {}), ("no compositing", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"})]
    results = {name: [] for name, _ in modes}
    try:
        for run in range(args.runs):
            for name, env in modes:
                shown, colour, content = one_run(os.path.abspath(args.app), display, env)
                results[name].append(content)
                fmt = lambda t: "none" if t is None else f"{t * 1000:.0f} ms"
                print(f"run {run + 1}, {name}: window painted at {fmt(shown)} in {colour}, "
                      f"first screen at {fmt(content)}", flush=True)
    finally:
        xvfb.terminate()
    for name, times in results.items():
        known = [t for t in times if t is not None]
        if known:
            print(f"{name}: first screen after {statistics.median(known) * 1000:.0f} ms (median of {len(known)})")


if __name__ == "__main__":
    main()
