"""The window's dark colour: under the start page from the first frame, then
gone, so that service pages that set no background show on the engine's
default white, as in a browser.

The screen is read from Xvfb's own framebuffer file (-fbdir) every few
milliseconds, so frames that last less than a screenshot takes are seen too.
"""

import mmap
import os
import struct
import tempfile
import threading
import time

from kelvor_e2e import sandbox
from kelvor_e2e.desktop import X, wait_for
from kelvor_e2e.run import DASHBOARD, scenario
from kelvor_e2e.service import AGENT_JS

DARK = (0x0B, 0x0F, 0x1A)      # the configured window colour and the start page's
OWN = (0x1D, 0x5C, 0x3A)       # a page's own background, neither dark nor light
WHITE = (0xFF, 0xFF, 0xFF)     # the engine's default canvas


def page(title, style=""):
    return ("<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>%s</title>"
            "<script>%s</script>%s</head><body><h1>%s</h1><p>Текст урока без своего фона.</p>"
            "</body></html>" % (title, AGENT_JS, "<style>%s</style>" % style if style else "", title))


class Screen:
    """An Xvfb of the scenario's own whose screen is a file in XWD form."""

    def __init__(self, run):
        self.dir = tempfile.mkdtemp(prefix="fb-", dir=run.dir)
        r, w = os.pipe()
        log = open(os.path.join(run.dir, "xvfb-frames.log"), "w")
        # A black root: nothing of the window's own colours.
        run.procs.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % sandbox.SCREEN,
                         "-fbdir", self.dir, "-br", "-nolisten", "tcp", "-noreset"],
                        pass_fds=(w,), stdout=log, stderr=log)
        os.close(w)
        with os.fdopen(r) as f:
            self.display = ":" + f.readline().strip()
        fd = os.open(os.path.join(self.dir, "Xvfb_screen0"), os.O_RDONLY)
        self.mm = mmap.mmap(fd, 0, prot=mmap.PROT_READ)
        os.close(fd)
        header = struct.unpack(">25I", self.mm[:100])
        header_size, ncolors = header[0], header[19]
        self.width, self.height, self.bpl = header[4], header[5], header[12]
        assert header[11] == 32, "Xvfb keeps %d bits per pixel" % header[11]
        self.offset = header_size + 12 * ncolors

    def pixel(self, x, y):
        at = self.offset + y * self.bpl + x * 4
        b, g, r = self.mm[at], self.mm[at + 1], self.mm[at + 2]
        return r, g, b

    def sample(self, step=16):
        """Counts over a grid: points of any window (not the black root),
        points near white, near the dark colour and of the page's own colour."""
        window = light = dark = own = 0
        for y in range(step // 2, self.height, step):
            row = self.mm[self.offset + y * self.bpl: self.offset + y * self.bpl + self.width * 4]
            for b, g, r in zip(row[0::4 * step], row[1::4 * step], row[2::4 * step]):
                if r == g == b == 0:
                    continue
                window += 1
                if r > 0xE0 and g > 0xE0 and b > 0xE0:
                    light += 1
                elif near((r, g, b), DARK):
                    dark += 1
                elif near((r, g, b), OWN):
                    own += 1
        return window, light, dark, own


def near(a, b, tolerance=3):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Recorder(threading.Thread):
    """Samples the screen every few milliseconds until stopped."""

    def __init__(self, screen):
        super().__init__(daemon=True)
        self.screen = screen
        self.frames = []   # (time, window, light, dark, own)
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            self.frames.append((time.monotonic(),) + self.screen.sample())
            time.sleep(0.002)

    def since(self, t):
        return [f for f in self.frames if f[0] >= t and f[1] > 0]


def describe(frames, limit=12):
    if not frames:
        return "(no frames)"
    t0 = frames[0][0]
    return "; ".join("+%.0f ms: light %d, dark %d, own %d of %d" % ((t - t0) * 1000, li, d, o, w)
                     for t, w, li, d, o in frames[:limit])


def light_frames(frames, share=0.25):
    """Frames in which more than share of the window is near white."""
    return [f for f in frames if f[2] > share * f[1]]


def settle(screen, spot, wanted, timeout=5):
    """Waits up to timeout for the spot to show what is wanted; the caller
    asserts, so that a wrong colour is reported as such."""
    end = time.monotonic() + timeout
    while time.monotonic() < end and not wanted(screen.pixel(*spot)):
        time.sleep(0.05)


def start_on_own_screen(run):
    screen = Screen(run)
    run.env["DISPLAY"] = screen.display
    run.x = X(run.env)
    recorder = Recorder(screen)
    recorder.start()
    return screen, recorder


@scenario(timeout=150)
def dark_until_the_start_page_then_engine_default(run):
    # The dashboard sets no background; a later page has its own.
    run.service.bodies["/dashboard"] = page("Главная — Kelvor")
    run.service.bodies["/own"] = page("Свой фон", "html{background:#1D5C3A;color:#fff}")
    run.service.bodies["/plain"] = page("Без фона")
    # The start page stays while its probe hangs.
    run.service.set_hang({"/favicon.ico"})
    screen, recorder = start_on_own_screen(run)
    try:
        t0 = time.monotonic()
        app = run.start_app()
        win = app.main_window(30)
        run.service.wait(lambda: [r for r in run.service.requests if r["path"] == "/favicon.ico"], 30, "the probe")
        # The start page's own frames: none light, the last ones dark.
        wait_for(lambda: (lambda f: f and f[-1][3] > 0.6 * f[-1][1])(recorder.since(t0)), 10,
                 "the start page to show dark")
        time.sleep(1.0)
        start_frames = recorder.since(t0)
        run.shot("start-page")
        flashes = light_frames(start_frames)
        assert not flashes, "light frames before the start page moved on: %s (first frames: %s)" % (
            describe(flashes), describe(start_frames))
        assert start_frames[-1][3] > 0.6 * start_frames[-1][1], describe(start_frames[-3:])

        # The service page without a background of its own: the engine's white.
        # (A page of another site shows about a second after its scripts run:
        # its web process paints it first then.)
        run.service.set_hang(())
        run.service.wait_page(lambda p: p["href"] == DASHBOARD, 30, "the dashboard")
        info = run.x.info(win)
        spot = (info["x"] + info["width"] // 2, info["y"] + info["height"] * 2 // 3)
        settle(screen, spot, WHITE.__eq__)
        run.shot("service-page-without-background")
        assert screen.pixel(*spot) == WHITE, \
            "the dashboard shows %s under its text, not the engine's white" % (screen.pixel(*spot),)

        # A page with its own colour shows it; the next one without is white again.
        run.service.eval("location.href = '/own'; return null;")
        run.service.wait_page(lambda p: p["href"].endswith("/own"), 20, "the page with its own background")
        settle(screen, spot, lambda c: near(c, OWN))
        run.shot("page-with-own-background")
        assert near(screen.pixel(*spot), OWN), "the page's own background shows as %s" % (screen.pixel(*spot),)
        run.service.eval("location.href = '/plain'; return null;")
        run.service.wait_page(lambda p: p["href"].endswith("/plain"), 20, "the next page without a background")
        settle(screen, spot, WHITE.__eq__)
        assert screen.pixel(*spot) == WHITE, "the page without a background shows %s" % (screen.pixel(*spot),)
    finally:
        recorder.done.set()


@scenario(timeout=150)
def no_light_frame_between_start_page_and_a_dark_service(run):
    """A service whose pages paint dark themselves: from the first frame to
    the dashboard, nothing light shows (the colour is dropped while pages
    change, never before the start page is up)."""
    run.service.bodies["/dashboard"] = page("Главная — Kelvor", "html{background:#0B0F1A;color:#fff}")
    screen, recorder = start_on_own_screen(run)
    try:
        t0 = time.monotonic()
        app = run.start_app()
        app.main_window(30)
        run.service.wait_page(lambda p: p["href"] == DASHBOARD, 30, "the dashboard")
        time.sleep(1.0)
        frames = recorder.since(t0)
        run.shot("dark-dashboard")
        flashes = light_frames(frames)
        assert not flashes, "light frames on the way to a dark dashboard: %s (all: %s)" % (
            describe(flashes), describe(frames, 40))
        assert frames[-1][3] > 0.6 * frames[-1][1], describe(frames[-3:])
    finally:
        recorder.done.set()
