"""Start-up: the window, its title, the start page's probe and the move to the
dashboard, the offline notice and its retries."""

import json
import os
import subprocess
import threading
import time
import urllib.parse

from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, scenario
from kelvor_e2e.service import AGENT_PATHS

DASH_TITLE = "Главная — Kelvor"


def header(req, name):
    return next((v for k, v in req["headers"] if k.lower() == name.lower()), None)


@scenario()
def window_title_probe_and_dashboard(run):
    run.service.titles["/dashboard"] = DASH_TITLE
    # A cookie the browser would send with credentials: the probe must not.
    run.service.cookies["/dashboard"] = "kelvor_session=e2e; Max-Age=3600; Path=/; Secure; SameSite=None"
    t0 = time.time()
    app = run.start_app()

    # No saved state: the window is shown as soon as it exists.
    win = app.main_window(30)
    assert run.x.info(win)["map"] == "IsViewable"
    titles = [run.x.title(win)]

    page = run.service.wait_page(lambda p: p["href"] == DASHBOARD, 30, "the dashboard")
    run.shot("dashboard")
    wait_for(lambda: run.x.title(win) == DASH_TITLE, 10, "the window title to follow the page")
    assert titles[0] in ("Kelvor", DASH_TITLE), titles

    # The probe: the first request of the run, a GET of /favicon.ico?ping=<ms now>.
    reqs = [r for r in run.service.requests if r["path"] not in AGENT_PATHS]
    probe = reqs[0]
    assert (probe["method"], probe["host"], probe["path"]) == ("GET", "kelvor.ru", "/favicon.ico"), probe
    q = urllib.parse.parse_qs(probe["query"], keep_blank_values=True)
    assert list(q) == ["ping"] and q["ping"][0].isdigit(), probe["query"]
    assert t0 * 1000 - 1000 <= int(q["ping"][0]) <= time.time() * 1000, (t0, probe["query"])
    assert header(probe, "Cookie") is None
    assert reqs[1]["path"] == "/dashboard", reqs[1]
    # Replaced, not pushed: the dashboard is the only history entry.
    assert page["historyLength"] == 1, page

    # The title follows every change; a blank one gives "Kelvor".
    # (The engine itself strips ASCII white space from document titles; other white space reaches the shell.)
    for set_to, want in (("\u00a0Мой план\u3000", "\u00a0Мой план\u3000"), (" \u00a0\t\u3000 ", "Kelvor"),
                         ("", "Kelvor"), ("Тарифы", "Тарифы")):
        run.service.eval("document.title = %r; return null;" % set_to)
        wait_for(lambda: run.x.title(win) == want, 5, "window title %r" % want)

    # The cookie is in the jar: the next page gets it.
    mark = run.service.mark()
    run.service.eval("location.href = '/plan'; return null;")
    run.service.wait(lambda: [r for r in run.service.since(mark) if r["path"] == "/plan"], 10, "/plan")
    plan = [r for r in run.service.since(mark) if r["path"] == "/plan"][0]
    assert "kelvor_session=e2e" in (header(plan, "Cookie") or ""), "the cookie was not kept: %s" % plan

    # A second run: the cookie goes with the dashboard, never with the probe;
    # an error answer to the probe counts as reachable.
    run.service.probe_status = 500
    app.kill()
    assert app.proc.returncode == 0, "SIGTERM ended the shell with status %s" % app.proc.returncode
    mark = run.service.mark()
    app2 = run.start_app()
    app2.main_window(30)
    run.service.wait_page(lambda p: p["href"] == DASHBOARD and p["pid"] != page["pid"], 30, "the dashboard again")
    reqs = [r for r in run.service.since(mark) if r["path"] in ("/favicon.ico", "/dashboard")]
    assert [r["path"] for r in reqs[:2]] == ["/favicon.ico", "/dashboard"], reqs
    assert header(reqs[0], "Cookie") is None, reqs[0]
    assert "kelvor_session=e2e" in (header(reqs[1], "Cookie") or ""), "cookies did not persist: %s" % reqs[1]


@scenario()
def offline_notice_retries_and_recovers(run):
    run.service.dropping = True   # reachable, but every connection fails
    app = run.start_app()
    win = app.main_window(30)
    run.service.wait(lambda: len(run.service.drops) >= 1, 20, "the first probe")
    wait_for(lambda: retry_button_shown(run, win), 10, "the offline notice's retry button")
    run.shot("offline-notice")
    # Automatic retries, 10 s apart.
    run.service.wait(lambda: len(run.service.drops) >= 3 and run.service.drops[-1] - run.service.drops[0] > 15,
                     30, "two automatic retries")
    attempts = _attempts(run.service.drops)
    gaps = [b - a for a, b in zip(attempts, attempts[1:])]
    assert gaps and all(9.0 <= g <= 12.5 for g in gaps), "retry gaps %s" % gaps
    assert not [r for r in run.service.requests if r["path"] == "/dashboard"]
    # The service comes back: the next retry moves on to the dashboard.
    run.service.dropping = False
    up_at = time.time()
    run.service.wait_page(lambda p: p["href"] == DASHBOARD, 15, "the dashboard after recovery")
    assert time.time() - up_at <= 12.5
    assert app.alive() and run.x.info(win)["map"] == "IsViewable"


@scenario()
def hanging_probe_is_cut_off(run):
    run.service.set_hang({"/favicon.ico"})
    app = run.start_app()
    win = app.main_window(30)
    probe = run.service.wait(lambda: [r for r in run.service.requests if r["path"] == "/favicon.ico"], 30, "the probe")[0]
    # Still connecting while the probe hangs (the notice is hidden)...
    time.sleep(max(0.0, probe["t"] + 5 - time.time()))
    assert not retry_button_shown(run, win), "the offline notice came before the probe was cut off"
    # ...offline once it is cut off after 8 s.
    wait_for(lambda: retry_button_shown(run, win), 8, "the offline notice after the cut-off")
    cut = time.time() - probe["t"]
    assert 7.0 <= cut <= 11.0, "the probe was cut off after %.1f s" % cut
    run.service.set_hang(())
    run.service.wait_page(lambda p: p["href"] == DASHBOARD, 15, "the dashboard on the next retry")


@scenario()
def online_event_probes_at_once(run):
    run.service.dropping = True
    run.set_online(False)
    app = run.start_app()
    app.main_window(30)
    run.service.wait(lambda: run.service.drops, 20, "the first probe")
    first = run.service.drops[0]
    time.sleep(1)
    run.shot("offline")
    # Back online: the page's "online" event probes at once, well before the 10 s retry.
    run.service.dropping = False
    run.set_online(True)
    run.service.wait_page(lambda p: p["href"] == DASHBOARD, 15, "the dashboard")
    dash = next(r for r in run.service.requests if r["path"] == "/dashboard")
    assert dash["t"] - first < 8.5, "no probe on the online event (%.1f s after the first probe)" % (dash["t"] - first)


def _attempts(times):
    """Connection attempts grouped into probes (a probe may retry its connection)."""
    out = []
    for t in times:
        if not out or t - out[-1] > 2:
            out.append(t)
    return out


@scenario()
def saved_hidden_window_is_shown_by_the_page_load(run):
    """A saved record with visible false: the window is created hidden, shown
    once the start page has loaded, at the saved size."""
    os.makedirs(run.config_dir())
    with open(run.state_file(), "w") as f:
        f.write(json.dumps({"main": {"width": 1100, "height": 700, "x": 50, "y": 40, "prev_x": 0, "prev_y": 0,
                                     "maximized": False, "visible": False, "decorated": True, "fullscreen": False}}))
    # Window creation and mapping as the X server sees them, time-stamped on arrival.
    xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], env=run.env,
                           stdout=subprocess.PIPE, text=True)
    events = []
    threading.Thread(target=lambda: [events.append((time.monotonic(), line)) for line in xev.stdout],
                     daemon=True).start()
    time.sleep(0.5)
    app = run.start_app()
    win = app.main_window(40)
    xev.terminate()
    wid = "window 0x%x," % win

    def first(kind):   # xev names the window on the line after the event's
        return next((events[k + 1][0] for k, (_, line) in enumerate(events[:-1])
                     if line.startswith(kind) and wid in events[k + 1][1]), None)
    created, mapped = first("CreateNotify"), first("MapNotify")
    assert created and mapped, "no creation and mapping seen of %s" % wid
    # When it is mapped cannot tell the store's show from the page load's
    # (both come within tens of milliseconds, in either order), so the rule
    # itself is held by the store's unit tests.
    run.service.wait_page(lambda p: p["href"] == DASHBOARD and (p["innerWidth"], p["innerHeight"]) == (1100, 700),
                          40, "the dashboard in the saved page area of 1100×700")


def retry_button_shown(run, win):
    """The start page's retry button: a blue block on the dark page, shown
    only in the offline state."""
    w, h, rows = run.x.grab(win)
    blue = 0
    for y in range(h // 3, h * 5 // 6, 2):
        row = rows[y]
        for x in range(w // 3, w * 2 // 3, 2):
            r, b = row[x * 3], row[x * 3 + 2]
            if b > 100 and b - r > 60:
                blue += 1
    return blue > 300
