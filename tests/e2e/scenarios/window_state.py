"""The window reopens where and as it was left: .window-state.json in the
configuration folder, checked byte for byte, and its restore rules."""

import json
import os
import re

from kelvor_e2e import drive
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, scenario
from kelvor_e2e.sandbox import SCREEN

MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]
LAYOUT = re.compile(
    r'\{\n  "main": \{\n' +
    ",\n".join('    "%s": %s' % (m, r"(-?\d+)" if i < 6 else "(true|false)") for i, m in enumerate(MEMBERS)) +
    r"\n  \}\n\}\Z")


def read_state(run):
    """The file, which must follow the writer's layout exactly; its values."""
    with open(run.state_file(), "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    m = LAYOUT.match(text)
    assert m, "unexpected layout of the window-state file:\n%r" % text
    vals = [int(v) if i < 6 else v == "true" for i, v in enumerate(m.groups())]
    return dict(zip(MEMBERS, vals))


def write_state(run, text):
    os.makedirs(run.config_dir(), exist_ok=True)
    with open(run.state_file(), "w", encoding="utf-8") as f:
        f.write(text)


def record(**kw):
    rec = {"width": 1100, "height": 700, "x": 100, "y": 80, "prev_x": 0, "prev_y": 0,
           "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
    rec.update(kw)
    return rec


def frame_extents(run, win):
    out = run.x.prop(win, "_NET_FRAME_EXTENTS")
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else (0, 0, 0, 0)


def outer(run, win):
    """Outer position: where the frame around the client area starts."""
    info = run.x.info(win)
    left, _, top, _ = frame_extents(run, win)
    return info["x"] - left, info["y"] - top


def page_area(run, size, what):
    """Waits until the page's area (the web view below the menu bar) has the size."""
    return run.service.wait_page(lambda p: p["href"] == DASHBOARD and (p["innerWidth"], p["innerHeight"]) == size,
                                 10, "%s: a page area of %d×%d" % ((what,) + size))


def menu_bar_height(run, win):
    """The menu bar lies inside the window above the page: the window is taller by it."""
    page = run.service.wait_page(lambda p: p["href"] == DASHBOARD, 10, "the dashboard")
    bar = run.x.info(win)["height"] - page["innerHeight"]
    assert 0 < bar < 100, "a menu bar of %d pixels" % bar
    return bar


def close(run, app, win):
    run.x.run("wmctrl", "-i", "-c", hex(win))
    assert app.wait_exit(15) == 0, "closing the window did not end with status 0"


def state_has(run, win, *atoms):
    s = run.x.wm_state(win)
    return all(a in s for a in atoms)


@scenario(wm=True)
def size_and_position_survive_restart(run):
    assert not os.path.exists(run.state_file())
    app, win = run.start_to_dashboard()
    # First start: the configured size is the page's area, the window is
    # taller by its menu bar, and it stands centred.
    page_area(run, (1280, 820), "first start")
    bar = menu_bar_height(run, win)
    info = run.x.info(win)
    assert (info["width"], info["height"]) == (1280, 820 + bar), info
    ox, oy = outer(run, win)
    assert abs(info["x"] + 640 - SCREEN[0] // 2) <= 30 and \
        abs(info["y"] + info["height"] // 2 - SCREEN[1] // 2) <= 40, info
    run.shot("first-start")

    run.x.run("xdotool", "windowsize", str(win), "1000", str(700 + bar))
    run.x.run("xdotool", "windowmove", str(win), "150", "120")
    wait_for(lambda: (run.x.info(win)["width"], run.x.info(win)["height"]) == (1000, 700 + bar), 5, "the resize")
    wait_for(lambda: outer(run, win) != (ox, oy), 5, "the move")
    pos = outer(run, win)
    run.shot("moved")
    close(run, app, win)
    st = read_state(run)
    assert (st["width"], st["height"], st["x"], st["y"]) == (1000, 700) + pos, (st, pos)
    assert (st["prev_x"], st["prev_y"]) == (ox, oy), "not the position before the move %s: %s" % ((ox, oy), st)
    assert (st["maximized"], st["visible"], st["decorated"], st["fullscreen"]) == (False, True, True, False), st

    app2, win2 = run.start_to_dashboard()
    page_area(run, (1000, 700), "restart")
    info2 = run.x.info(win2)
    assert (info2["width"], info2["height"]) == (1000, 700 + bar), info2
    assert outer(run, win2) == pos, (outer(run, win2), pos)
    close(run, app2, win2)
    st2 = read_state(run)
    assert st2 == st, "closed unmoved, the record changed: %s -> %s" % (st, st2)


@scenario(wm=True)
def maximized_and_fullscreen_survive_restart(run):
    app, win = run.start_to_dashboard()
    bar = menu_bar_height(run, win)
    run.x.run("wmctrl", "-i", "-r", hex(win), "-b", "add,maximized_vert,maximized_horz")
    wait_for(lambda: state_has(run, win, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"), 5, "maximized")
    close(run, app, win)
    st = read_state(run)
    assert st["maximized"] and not st["fullscreen"], st
    assert (st["width"], st["height"]) == (1280, 820), "the size before maximizing is kept: %s" % st

    app, win = run.start_to_dashboard()
    wait_for(lambda: state_has(run, win, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"), 5,
             "maximized after the restart")
    run.x.run("wmctrl", "-i", "-r", hex(win), "-b", "remove,maximized_vert,maximized_horz")
    wait_for(lambda: (run.x.info(win)["width"], run.x.info(win)["height"]) == (1280, 820 + bar), 5,
             "the size from before maximizing")
    run.x.run("wmctrl", "-i", "-r", hex(win), "-b", "add,fullscreen")
    wait_for(lambda: state_has(run, win, "_NET_WM_STATE_FULLSCREEN"), 5, "fullscreen")
    close(run, app, win)
    st = read_state(run)
    assert st["fullscreen"] and not st["maximized"], st

    app, win = run.start_to_dashboard()
    wait_for(lambda: state_has(run, win, "_NET_WM_STATE_FULLSCREEN"), 5, "fullscreen after the restart")
    info = run.x.info(win)
    assert (info["x"], info["y"], info["width"], info["height"]) == (0, 0) + SCREEN, info
    run.shot("fullscreen")


@scenario(wm=True)
def page_fullscreen_moves_nothing(run):
    """A page's fullscreen and its end are not the user's: closed unmoved
    after one, the record is as it was, where the window came from too."""
    app, win = run.start_to_dashboard()
    x = run.x.info(win)["x"]
    run.x.run("xdotool", "windowmove", str(win), "150", "120")
    wait_for(lambda: run.x.info(win)["x"] != x, 5, "the move")
    close(run, app, win)
    st = read_state(run)
    assert (st["prev_x"], st["prev_y"]) != (st["x"], st["y"]), st

    app, win = run.start_to_dashboard()
    windowed = page_area(run, (1280, 820), "restart")["innerHeight"]
    drive._render(run, """
        var b = document.createElement('button'); b.textContent = 'fullscreen';
        b.setAttribute('style', %s);
        b.onclick = function () { document.documentElement.requestFullscreen(); };
        document.body.appendChild(b);
    """ % json.dumps(drive._COVER))
    drive.click_center(run, win)
    wait_for(lambda: state_has(run, win, "_NET_WM_STATE_FULLSCREEN"), 10, "the window to go fullscreen")
    run.service.wait_page(lambda p: p["innerHeight"] == SCREEN[1], 10, "the page to fill the screen")
    run.service.eval("document.exitFullscreen(); return null;")
    wait_for(lambda: not state_has(run, win, "_NET_WM_STATE_FULLSCREEN"), 10, "the window to leave fullscreen")
    run.service.wait_page(lambda p: p["innerHeight"] == windowed, 10, "the page area as it was")
    close(run, app, win)
    assert read_state(run) == st, "a page's fullscreen changed the record: %s -> %s" % (st, read_state(run))


@scenario(wm=True)
def damaged_file_is_ignored_and_replaced(run):
    for damaged in (json.dumps({"main": record(width=1280.5)}),
                    json.dumps({"main": record(x=-1, width=-1)}),
                    json.dumps({"main": {k: v for k, v in record().items() if k != "fullscreen"}}),
                    json.dumps({"main": record()}).replace('"width": 1100', '"width": 1e3'),
                    '{"main": {"width": 1100'):
        write_state(run, damaged)
        app, win = run.start_to_dashboard()
        page_area(run, (1280, 820), "a damaged file is not used (%s)" % damaged)
        close(run, app, win)
        st = read_state(run)
        assert (st["width"], st["height"]) == (1280, 820), st

    # Other labels are kept as they were; unknown members are dropped.
    other = record(width=640, height=480, x=7, y=9, prev_x=3, prev_y=4, maximized=True)
    main = dict(record(width=1050, height=720), extra={"any": [1, 2]})
    write_state(run, json.dumps({"other": other, "main": main}))
    app, win = run.start_to_dashboard()
    page_area(run, (1050, 720), "the record of main")
    close(run, app, win)
    with open(run.state_file(), encoding="utf-8") as f:
        data = json.load(f, object_pairs_hook=lambda pairs: pairs)
    table = dict(data)
    assert set(table) == {"main", "other"}, table
    assert [k for k, _ in table["other"]] == MEMBERS and dict(table["other"]) == other, table["other"]
    assert [k for k, _ in table["main"]] == MEMBERS, table["main"]


@scenario(wm=True)
def record_for_a_vanished_monitor(run):
    write_state(run, json.dumps({"main": record(x=4000, y=3000, prev_x=4000, prev_y=3000, width=1100, height=700)}))
    app, win = run.start_to_dashboard()
    page_area(run, (1100, 700), "the saved size")
    x, y = outer(run, win)
    assert 0 <= x < SCREEN[0] - 200 and 0 <= y < SCREEN[1] - 200, "placed off the screens: %s" % ((x, y),)
    run.shot("placed-by-system")


@scenario(wm=True)
def a_pipe_or_a_huge_file_in_its_place_is_discarded(run):
    # A pipe is opened by no one: a start that waits for its writer never shows the window.
    os.makedirs(run.config_dir(), exist_ok=True)
    os.mkfifo(run.state_file())
    app, win = run.start_to_dashboard()
    page_area(run, (1280, 820), "a pipe in the file's place")
    close(run, app, win)
    assert os.path.isfile(run.state_file()) and read_state(run)["width"] == 1280

    # 200 MB of valid JSON (a record, then blanks): not a window-state file, so not read at all.
    write_state(run, json.dumps({"main": record(width=1050, height=720)}))
    with open(run.state_file(), "ab") as f:
        for _ in range(200):
            f.write(b" " * (1 << 20))
    app, win = run.start_to_dashboard()
    page_area(run, (1280, 820), "a 200 MB file")
    close(run, app, win)
    assert os.path.getsize(run.state_file()) < 1000, os.path.getsize(run.state_file())
    assert read_state(run)["width"] == 1280


def ended_pid():
    """A process number that no process of the scenario has."""
    pid = 4000000
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return pid
        except PermissionError:
            pass
        pid += 1


@scenario(wm=True)
def a_save_removes_what_cut_short_saves_left_and_nothing_else(run):
    write_state(run, json.dumps({"main": record(width=1050, height=720)}))
    dead = ended_pid()
    left = [".window-state.json.tmp-%d-0" % dead, ".window-state.json.tmp-%d-3" % (dead + 1)]
    mine = [".window-state.json.tmp-%d-0" % os.getpid(),   # a running process's
            ".window-state.json.tmp-%d-0.txt" % dead, ".window-state.json.bak", "window-state.json.tmp-%d-0" % dead]
    for name in left + mine:
        with open(os.path.join(run.config_dir(), name), "w") as f:
            f.write('{"main": {"width": 1100')   # what a save killed half-way leaves
    app, win = run.start_to_dashboard()
    page_area(run, (1050, 720), "the saved record")
    close(run, app, win)
    assert sorted(os.listdir(run.config_dir())) == sorted(mine + [".window-state.json"]), os.listdir(run.config_dir())
    assert read_state(run)["width"] == 1050
