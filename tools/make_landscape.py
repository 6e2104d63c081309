# Draws the synthetic landscape photograph (sunset sky, sun, mountain ranges
# in the haze, a lake that mirrors them, a shore, film grain) shown in the
# README's second screenshot; deterministic. Part of Morvane, MIT licence.
#
#   python3 tools/make_landscape.py 3000 2000 | cjpeg -quality 92 > lakeside.jpg
#
# The screenshot: the window of `morvane -l -m12A lakeside.jpg` on a
# 700 x 560 desktop under openbox, taken with xwd.
import math, random, sys
W, H = int(sys.argv[1]), int(sys.argv[2])
rnd = random.Random(1917)

def ridge(n, rough, base, amp):
    # midpoint displacement over n+1 points (n a power of two)
    pts = [0.0] * (n + 1)
    pts[0], pts[n] = rnd.uniform(-1, 1), rnd.uniform(-1, 1)
    step, scale = n, 1.0
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            pts[i] = (pts[i - half] + pts[i + half]) / 2 + rnd.uniform(-1, 1) * scale
        step, scale = half, scale * rough
    return [base - amp * p for p in pts]

N = 1024
horizon = 0.62 * H
ranges = [  # ridge heights in pixels, colour, haze
    (ridge(N, 0.55, 0.40 * H, 0.10 * H), (120, 110, 150)),
    (ridge(N, 0.58, 0.48 * H, 0.09 * H), (75, 62, 95)),
    (ridge(N, 0.62, 0.56 * H, 0.07 * H), (38, 30, 48)),
]
def at(r, x):
    f = x / (W - 1) * N
    i = min(int(f), N - 1)
    t = f - i
    return r[i] * (1 - t) + r[i + 1] * t
ridges = [[at(r, x) for x in range(W)] for r, _ in ranges]
sun_x, sun_y, sun_r = 0.66 * W, 0.36 * H, 0.035 * W

def sky(x, y):
    t = y / horizon
    top, low = (38, 66, 132), (252, 176, 96)
    c = [top[i] * (1 - t) ** 1.3 + low[i] * (1 - (1 - t) ** 1.3) for i in range(3)]
    d = math.hypot(x - sun_x, y - sun_y)
    glow = math.exp(-d / (0.18 * W)) * 0.9
    c = [c[0] + (255 - c[0]) * glow, c[1] + (225 - c[1]) * glow, c[2] + (170 - c[2]) * glow * 0.8]
    if d < sun_r:
        c = [255, 244, 214]
    # thin clouds
    band = math.sin(y * 0.045 + math.sin(x * 0.004) * 3) * math.sin(x * 0.0021 + y * 0.01)
    if y < 0.45 * H and band > 0.6:
        k = (band - 0.6) * 1.2
        c = [c[0] * (1 - k) + 255 * k, c[1] * (1 - k) + 190 * k, c[2] * (1 - k) + 170 * k]
    return c

def land(x, y):
    # the nearest range above which y lies decides; else sky
    c = sky(x, y)
    for i, (r, (cr, cg, cb)) in enumerate(ranges):
        top = ridges[i][x]
        if y >= top:
            depth = min((y - top) / (0.2 * H), 1.0)
            shade = 0.85 + 0.15 * math.sin(x * 0.013 + y * 0.02 + i)
            haze = 0.35 * (2 - i) / 2 * (1 - depth)
            c = [(cr * shade) * (1 - haze) + 230 * haze, (cg * shade) * (1 - haze) + 160 * haze,
                 (cb * shade) * (1 - haze) + 140 * haze]
    return c

out = sys.stdout.buffer
out.write(b"P6\n%d %d\n255\n" % (W, H))
shore = [0.86 * H + 0.03 * H * math.sin(x * 0.002) + 0.01 * H * math.sin(x * 0.011) for x in range(W)]
row = bytearray(W * 3)
for y in range(H):
    for x in range(W):
        if y < horizon:
            c = land(x, y)
        elif y < shore[x]:
            # the lake: the scene mirrored about the horizon, rippled and darker
            d = y - horizon
            ripple = math.sin(d * 0.35 + math.sin(x * 0.02) * 2) * (2 + d * 0.04)
            my = int(min(max(horizon - d - 1 + ripple, 0), horizon - 1))
            mx = int(min(max(x + ripple * 0.5, 0), W - 1))
            m = land(mx, my)
            k = 0.72 - 0.25 * d / (0.3 * H)
            c = [m[0] * k + 10, m[1] * k + 18, m[2] * k + 30]
        else:
            g = math.sin(x * 0.9 + y * 0.3) * math.sin(x * 0.17 - y * 0.5)
            c = [22 + 10 * g, 30 + 16 * g, 14 + 6 * g]
        n = rnd.gauss(0, 3.0)
        o = x * 3
        for i in range(3):
            v = int(c[i] + n + 0.5)
            row[o + i] = 0 if v < 0 else 255 if v > 255 else v
    out.write(row)
