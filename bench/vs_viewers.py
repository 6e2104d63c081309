#!/usr/bin/env python3
# The viewer beside other picture viewers, on one X server: each photograph
# opened in turn by every viewer, the screen sampled at each change, and
# four moments read off the samples, with the viewer's peak resident size.
# A note for developers, not a test.
#
#   bench/vs_viewers.py [-b BUILD] [--rounds 5] [--cores 2,3]
#                       [--viewers morvane,feh,nsxiv,imv] [--older MORVANE]
#                       [--xwd [--poll-ms 25]] [PHOTO.jpg ...]
#
# The samples: BUILD/bench/screen_watch, on the cores the viewers do not
# use, is told by the X server (its DAMAGE extension) of every drawing on
# the screen and reads back every 8th pixel of every 8th row after each,
# within a millisecond or two, at no cost to the server while the screen
# stands still. With --xwd, screenshots with xwd about every 25 ms instead
# (each one takes 55-100 ms on two busy cores: a moment is read to within
# about that).
#
# Without photographs it makes the four kinds of the performance table with
# BUILD/bench/make_picture and cjpeg (quality 90): 5640 x 3172 progressive
# 4:2:2, 2560 x 1600 baseline 4:2:0 and progressive 4:4:4, 6000 x 4000
# baseline 4:2:0.
#
# The X server (Xvfb, 1920 x 1200), its window manager (openbox) and every
# viewer run on the same pinned cores; the viewers take turns photograph by
# photograph, their order turned by one each round, so that each pair of
# figures compared comes from the same minutes.
# Morvane runs as its desktop entry runs it (-a -l -m12A) in a window; the peers
# show the photograph shrunk to a 1920 x 1080 window. Needs Xvfb, openbox,
# feh, nsxiv and imv from Debian (and xwd, x11-apps, for --xwd).
#
# The moments, in seconds from the viewer's start (medians of the rounds):
#   window up      the first sample that differs from the empty desktop
#   first picture  the first with a part of the final picture (one of 12
#                  bands of it within a small mean difference of the final
#                  sample, and nearer to it than half its distance from black)
#   whole picture  the first in which every band is so (a soft early view
#                  counts: the whole picture is there)
#   final picture  the first from which every later sample is the last
# The ratios are the peer's time over morvane's, round by round (median,
# and the range): above 1 morvane is sooner. --older adds another build of
# the viewer as one more viewer, "older", run as morvane is.
import argparse
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCREEN = (1920, 1200)
STEP = 8  # every 8th pixel of every 8th row is compared
BANDS = 12
BAND_MATCH = 40  # mean absolute difference per channel that counts as the picture
SETTLE = 1.0  # seconds without a change after a picture: the viewer is done
TIMEOUT = 15.0
WATCHER_CORES = ""  # screen_watch's: any but the viewers'

PHOTOS = [  # (name, width, height, progressive, cjpeg's sampling)
    ("18 MP progressive (5640 x 3172)", 5640, 3172, True, "2x1"),
    ("2560 x 1600 baseline", 2560, 1600, False, "2x2"),
    ("2560 x 1600 progressive", 2560, 1600, True, "1x1"),
    ("24 MP baseline (6000 x 4000)", 6000, 4000, False, "2x2"),
]


def make_photos(build, work):
    maker = os.path.join(build, "bench", "make_picture")
    if not os.access(maker, os.X_OK):
        sys.exit(f"no {maker}: build with -DMORVANE_BENCH=ON first")
    made = []
    for name, w, h, progressive, sampling in PHOTOS:
        path = os.path.join(work, f"{w}x{h}{'-progressive' if progressive else ''}.jpg")
        ppm = subprocess.run([maker, str(w), str(h)], check=True, capture_output=True).stdout
        args = ["cjpeg", "-quality", "90", "-sample", sampling] + (["-progressive"] if progressive else [])
        with open(path, "wb") as out:
            subprocess.run(args, input=ppm, stdout=out, check=True)
        made.append((name, path))
    return made


def viewer_command(viewer, build, photo, work, older):
    if viewer == "morvane":
        return [os.path.join(build, "morvane"), "-a", "-l", "-m12A", photo], {"MORVANE_DISPLAY": "window"}
    if viewer == "older":
        return [older, "-a", "-l", "-m12A", photo], {"MORVANE_DISPLAY": "window"}
    if viewer == "feh":
        return ["feh", "--scale-down", "--geometry", "1920x1080", photo], {}
    if viewer == "nsxiv":
        return ["nsxiv", "-s", "d", "-g", "1920x1080", photo], {}
    if viewer == "imv":
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "imv"), exist_ok=True)
        with open(os.path.join(config, "imv", "config"), "w") as f:
            f.write("[options]\nwidth = 1920\nheight = 1080\n")
        return ["imv-x11", photo], {"XDG_CONFIG_HOME": config}
    sys.exit(f"unknown viewer {viewer}")


def grab(display):
    """The root window, every STEP-th pixel of every STEP-th row, as RGB bytes."""
    data = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True).stdout
    if len(data) < 100:
        return None
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line = fields[0], fields[11], fields[12]
    width, height, ncolors, byte_order = fields[4], fields[5], fields[19], fields[7]
    stride = bytes_per_line // width if width else 0  # what xwd reports as 24 bits may still take 4 bytes
    if stride not in (3, 4):
        sys.exit(f"xwd: {bits_per_pixel} bits a pixel in {bytes_per_line} bytes a row of {width} is not read here")
    start = header_size + 12 * ncolors
    # The masks say where red and blue lie; the bytes come lowest first unless byte_order is 1.
    red_mask = fields[14]
    red_high = red_mask > fields[16]  # red above blue in the pixel value
    if byte_order == 0:
        red, green, blue = (2, 1, 0) if red_high else (0, 1, 2)
    else:
        red, green, blue = (stride - 3, stride - 2, stride - 1) if red_high else (stride - 1, stride - 2, stride - 3)
    out = bytearray()
    for y in range(0, height, STEP):
        row = data[start + y * bytes_per_line : start + y * bytes_per_line + stride * width]
        r, g, b = row[red :: stride * STEP], row[green :: stride * STEP], row[blue :: stride * STEP]
        n = min(len(r), len(g), len(b))
        line = bytearray(3 * n)
        line[0::3], line[1::3], line[2::3] = r[:n], g[:n], b[:n]
        out += line
    return bytes(out)


def peak_rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return float("nan")


def watch_with_damage(watcher, display, work, command, env):
    """The screen's samples as screen_watch takes them at each change, timed
    from the viewer's start, and the viewer's process (still running)."""
    out = os.path.join(work, "watch.bin")
    watch = subprocess.Popen(["taskset", "-c", WATCHER_CORES, watcher, out, "--step", str(STEP), "--settle",
                              str(SETTLE), "--timeout", str(TIMEOUT)],
                             env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE)
    if watch.stdout.readline().strip() != b"ready":
        sys.exit("screen_watch did not start")
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    watch.wait()
    with open(out, "rb") as f:
        data = f.read()
    records, i = [], 0
    while i + 12 <= len(data):
        at, size = struct.unpack("=dI", data[i : i + 12])
        records.append((at - start, data[i + 12 : i + 12 + size]))
        i += 12 + size
    if not records:
        sys.exit("screen_watch wrote nothing")
    return records[0][1], [r for r in records[1:] if r[0] >= 0], process


def watch_with_xwd(display, poll, command, env):
    """Screenshots with xwd about every `poll` seconds, as above."""
    empty = grab(display)
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frames = []  # (seconds, screenshot)
    last_change = None
    while time.monotonic() - start < TIMEOUT and process.poll() is None:
        before = time.monotonic()
        frame = grab(display)
        at = (before + time.monotonic()) / 2 - start
        if frame is None:
            continue
        if not frames or frame != frames[-1][1]:
            last_change = at
        frames.append((at, frame))
        if frame != empty and last_change is not None and at - last_change > SETTLE and len(frames) > 3:
            break
        time.sleep(max(0.0, poll - (time.monotonic() - before)))
    return empty, frames, process


def run_viewer(viewer, build, photo, work, display, cores, poll, older, watcher):
    command, extra = viewer_command(viewer, build, photo, work, older)
    command = ["taskset", "-c", cores] + command
    env = dict(os.environ, DISPLAY=display, **extra)
    if watcher:
        empty, frames, process = watch_with_damage(watcher, display, work, command, env)
    else:
        empty, frames, process = watch_with_xwd(display, poll, command, env)
    rss = peak_rss_mb(process.pid)
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return moments(empty, frames) + (rss,)


def moments(empty, frames):
    nan = float("nan")
    if not frames:
        return (nan, nan, nan, nan)
    final = frames[-1][1]
    pixels = len(final) // 3
    # The picture's pixels: those the final screenshot changed, in bands of rows.
    changed = [i for i in range(pixels) if final[3 * i : 3 * i + 3] != empty[3 * i : 3 * i + 3]]
    if not changed:
        return (nan, nan, nan, nan)
    # Exactly BANDS bands: a remainder of a few pixels (a window frame's
    # last row) made a band of its own that an empty window matched.
    bands = [changed[k * len(changed) // BANDS : (k + 1) * len(changed) // BANDS] for k in range(BANDS)]
    bands = [band for band in bands if band]

    def band_shown(frame, band):
        total = black = 0
        for i in band:
            total += sum(abs(frame[3 * i + c] - final[3 * i + c]) for c in range(3))
            black += sum(final[3 * i : 3 * i + 3])
        # Near the final and well away from black: an empty black window is
        # not a dark band of the picture.
        return total / (3 * len(band)) < BAND_MATCH and total < black / 2

    up = first = whole = None
    for at, frame in frames:
        if up is None and frame != empty:
            up = at
        if up is not None and (first is None or whole is None):
            shown = [band_shown(frame, band) for band in bands]
            if first is None and any(shown):
                first = at
            if whole is None and all(shown):
                whole = at
    settled = frames[-1][0]
    for at, frame in reversed(frames):
        if frame != final:
            break
        settled = at
    return tuple(nan if v is None else v for v in (up, first, whole, settled))


def start_desktop(cores, work):
    server = subprocess.Popen(["taskset", "-c", cores, "Xvfb", "-displayfd", "1", "-screen", "0",
                               f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset", "-br"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    number = server.stdout.readline().decode().strip()
    if not number:
        sys.exit("Xvfb did not start")
    display = ":" + number
    manager = subprocess.Popen(["taskset", "-c", cores, "openbox"], env=dict(os.environ, DISPLAY=display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    return display, [manager, server]


def other_cores(cores):
    """The cores this process may use, less the viewers' (a list such as 2,3 or 2-3)."""
    taken = set()
    for part in cores.split(","):
        low, _, high = part.partition("-")
        taken.update(range(int(low), int(high or low) + 1))
    rest = sorted(os.sched_getaffinity(0) - taken)
    return ",".join(map(str, rest)) if rest else cores


def median_range(values):
    values = [v for v in values if v == v]
    if not values:
        return "-"
    return f"{statistics.median(values):.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("-b", "--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cores", default="2,3")
    parser.add_argument("--poll-ms", type=float, default=25)
    parser.add_argument("--viewers", default="morvane,feh,nsxiv,imv")
    parser.add_argument("--older", help="another build's morvane, shown as the viewer 'older'")
    parser.add_argument("--xwd", action="store_true",
                        help="screenshots with xwd every --poll-ms instead of screen_watch's samples at each change")
    parser.add_argument("photos", nargs="*")
    args = parser.parse_args()
    global WATCHER_CORES
    WATCHER_CORES = other_cores(args.cores)
    watcher = None
    if not args.xwd:
        watcher = os.path.join(args.build, "bench", "screen_watch")
        if not os.access(watcher, os.X_OK):
            sys.exit(f"no {watcher} (built with -DMORVANE_BENCH=ON where libxdamage-dev is installed); or --xwd")
    for tool in ["Xvfb", "openbox", "taskset", "cjpeg"] + (["xwd"] if args.xwd else []):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing")
    viewers = args.viewers.split(",") + (["older"] if args.older else [])
    work = tempfile.mkdtemp(prefix="vs_viewers.")
    photos = [(os.path.basename(p), p) for p in args.photos] or make_photos(args.build, work)
    display, desktop = start_desktop(args.cores, work)
    results = {}  # (photo, viewer) -> list of (up, first, whole, final, rss) by round
    try:
        for round_number in range(args.rounds):
            turn = viewers[round_number % len(viewers):] + viewers[: round_number % len(viewers)]
            for name, path in photos:
                for viewer in turn:
                    figures = run_viewer(viewer, args.build, path, work, display, args.cores, args.poll_ms / 1000,
                                         args.older, watcher)
                    results.setdefault((name, viewer), []).append(figures)
            print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)
    finally:
        for p in desktop:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)

    how = f"screenshots every {args.poll_ms:g} ms" if args.xwd else "screen_watch's samples at each change"
    print(f"cores {args.cores}, {args.rounds} rounds, {how}; medians in seconds\n")
    print("| photo | viewer | window up | first picture | whole picture | final picture | peak RSS MB |")
    print("|---|---|---|---|---|---|---|")
    for name, _ in photos:
        for viewer in viewers:
            rows = results[(name, viewer)]
            cells = [median_range([r[k] for r in rows]) for k in range(4)]
            rss = statistics.median(r[4] for r in rows)
            print(f"| {name} | {viewer} | " + " | ".join(cells) + f" | {rss:.0f} |")
    if "morvane" in viewers:
        print("\npeer / morvane, round by round: median (range)\n")
        print("| photo | peer | first picture | whole picture | final picture |")
        print("|---|---|---|---|---|")
        for name, _ in photos:
            ours = results[(name, "morvane")]
            for peer in viewers:
                if peer == "morvane":
                    continue
                theirs = results[(name, peer)]
                cells = []
                for k in (1, 2, 3):
                    ratios = [b[k] / a[k] for a, b in zip(ours, theirs) if a[k] == a[k] and b[k] == b[k] and a[k] > 0]
                    cells.append(f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
                                 if ratios else "-")
                print(f"| {name} | {peer} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
