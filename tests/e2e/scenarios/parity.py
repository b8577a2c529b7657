"""What a learner gets from the window beyond the engine's own defaults: a
question before typed work is lost, a crashed page coming back, a page's
fullscreen, media and spelling."""

import json
import os
import signal
import time

from kelvor_e2e import drive, menu
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, scenario
from kelvor_e2e.sandbox import SCREEN

HELP, QUIT = 3, 5


def web_processes(app):
    """Pids of the engine's web processes started by this instance."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                stat = f.read()
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == app.pid and b"WebKitWebProcess" in cmd:
            found.append(int(pid))
    return found


def type_an_answer(run, win, guard_unload):
    """A text field over the page, clicked and typed into (the page then has
    had the user's input); with guard_unload the page asks before unloading."""
    drive._render(run, """
        var t = document.createElement('textarea'); t.id = 'answer';
        t.setAttribute('style', %s);
        document.body.appendChild(t);
        %s
    """ % (json.dumps(drive._COVER), "addEventListener('beforeunload', function (e) {"
           " if (document.getElementById('answer').value) { e.preventDefault(); e.returnValue = ''; } });"
           if guard_unload else ""))
    drive.click_center(run, win)
    run.x.run("xdotool", "type", "--delay", "40", "answer 42")
    wait_for(lambda: run.service.eval("return document.getElementById('answer').value;") == "answer 42", 10,
             "the typed answer in the page")


def leave(run, app, win, how):
    if how == "close":
        run.x.run("wmctrl", "-i", "-c", hex(win))
    else:
        menu.choose(run, app, win, HELP, QUIT, items_expected=6)


def assert_asks(run, app, win, what):
    """The instance keeps running and its window stays: the engine's question
    is up (the page itself is held while it is)."""
    time.sleep(2)
    assert app.alive(), "the shell ended on %s although the page had unsaved work" % what
    assert win in app.windows(visible=True), "the window went away on %s" % what


@scenario(wm=True, timeout=240)
def leaving_asks_the_page_with_unsaved_work(run):
    for how in ("quit", "close"):
        app, win = run.start_to_dashboard()
        page = drive.page_now(run)
        type_an_answer(run, win, guard_unload=True)
        leave(run, app, win, how)
        assert_asks(run, app, win, how)
        run.shot("unload-question-" + how)
        run.x.key(win, "Escape")   # "stay on the page"
        drive.assert_page_kept(run, page, settle=0.5)
        assert app.alive()
        assert run.service.eval("return document.getElementById('answer').value;") == "answer 42"

        leave(run, app, win, how)
        assert_asks(run, app, win, how + " again")
        run.x.key(win, "Return")   # "leave"
        assert app.wait_exit(15) == 0, "leaving after the question did not end with status 0"
        with open(run.state_file(), encoding="utf-8") as f:
            assert f.read().startswith('{\n  "main": {'), "no window state saved when the user left"
        os.unlink(run.state_file())


@scenario(wm=True, timeout=180)
def leaving_without_unsaved_work_asks_nothing(run):
    for how, guard in (("close", False), ("quit", False), ("close", True)):
        # The last row: a page that asks, but has nothing typed, lets go at once.
        app, win = run.start_to_dashboard()
        if guard:
            drive._render(run, "addEventListener('beforeunload', function (e) {"
                               " if (document.getElementById('answer')) { e.preventDefault(); e.returnValue = ''; } });")
        else:
            type_an_answer(run, win, guard_unload=False)
        leave(run, app, win, how)
        assert app.wait_exit(15) == 0, "%s (guard %s) did not end the shell" % (how, guard)
        assert os.path.exists(run.state_file())


@scenario(wm=True, timeout=180)
def crashed_web_process_reloads_once_then_shows_a_notice(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    for pid in web_processes(app):
        os.kill(pid, signal.SIGKILL)
    again = drive.wait_new_page(run, page["pid"], DASHBOARD, timeout=30)
    assert app.alive() and run.opened_urls() == []

    # A second crash soon after: no reload loop, a local notice instead.
    mark = run.service.mark()
    for pid in web_processes(app):
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: run.x.title(win) == "Страница перестала работать", 20, "the crash notice as the window title")
    time.sleep(2)
    assert drive.requests_for(run, mark) == [], "the notice reloaded the page by itself"
    run.shot("crash-notice")
    run.x.key(win, "Return")    # "Обновить" has the focus
    drive.wait_new_page(run, again["pid"], DASHBOARD, timeout=30)


def menu_bar_height(run, page):
    return SCREEN[1] - page["innerHeight"]


@scenario(wm=True, timeout=200)
def page_fullscreen_is_not_the_windows_own(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    windowed = page["innerHeight"]
    drive._render(run, """
        var b = document.createElement('button'); b.textContent = 'fullscreen';
        b.setAttribute('style', %s);
        b.onclick = function () { document.documentElement.requestFullscreen(); };
        document.body.appendChild(b);
    """ % json.dumps(drive._COVER))
    drive.click_center(run, win)
    wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in run.x.wm_state(win), 10, "the window to go fullscreen")
    full = run.service.wait_page(lambda p: p["innerHeight"] == SCREEN[1], 10,
                                 "the page to fill the screen, with no menu bar over it")
    run.shot("page-fullscreen")

    # F11 during it is the window's own fullscreen, which outlives the page's.
    run.x.key(win, "F11")
    time.sleep(1)
    run.service.eval("document.exitFullscreen(); return null;")
    back = run.service.wait_page(lambda p: p["innerHeight"] < SCREEN[1] and p["innerHeight"] > windowed, 10,
                                 "the menu bar back over a fullscreen window")
    assert "_NET_WM_STATE_FULLSCREEN" in run.x.wm_state(win)
    run.x.key(win, "F11")
    run.service.wait_page(lambda p: p["innerHeight"] == windowed, 10, "the window back to its size")
    assert full["pid"] == back["pid"] == page["pid"]

    # Closed during a page's fullscreen: saved as the window it was.
    drive.click_center(run, win)
    wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in run.x.wm_state(win), 10, "the window to go fullscreen")
    run.x.run("wmctrl", "-i", "-c", hex(win))
    assert app.wait_exit(15) == 0
    with open(run.state_file(), encoding="utf-8") as f:
        state = json.load(f)["main"]
    assert state["fullscreen"] is False, state
    assert (state["width"], state["height"]) == (1280, 820), state
