"""The shell on a Wayland desktop (sway, headless, no X server): its window,
the menu and keys, the window-state file and a later start's handover."""

import json
import os
import time

from kelvor_e2e import drive
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, ORIGIN, scenario
from scenarios.single_instance import shell_pids

RESTORED = {"width": 1000, "height": 640, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
            "maximized": False, "visible": True, "decorated": True, "fullscreen": False}


def start(run):
    with run.service.lock:
        earlier = set(run.service.pages)
    app = run.start_app()
    view = wait_for(lambda: app.alive() and next(iter(run.wl.windows_of(app.pid)), None), 30,
                    "the shell's window on the compositor")
    run.service.wait_page(lambda p: p["href"] == DASHBOARD and p["pid"] not in earlier, 30, "the dashboard")
    return app, view


def window(run, app):
    views = run.wl.windows_of(app.pid)
    assert len(views) == 1, views
    return views[0]


@scenario(wayland=True, timeout=300)
def window_menu_keys_state_and_handover(run):
    os.makedirs(run.config_dir())
    with open(run.state_file(), "w") as f:
        json.dump({"main": RESTORED}, f)
    app, view = start(run)
    assert view["app_id"] == "ru.kelvor.desktop" and view["type"] == "floating_con", view
    # The file's size is the web view's: the window is taller by its menu bar.
    assert view["rect"]["width"] == 1000 and 640 < view["rect"]["height"] < 700, view["rect"]
    assert run.wl.focused()["id"] == view["id"]
    run.shot("dashboard")

    # A later start from a launcher brings the window forward with the
    # launcher's token, from another workspace too, before the learner has
    # given the window any input (a token of its own would then be refused).
    run.wl.msg("workspace 2")
    assert run.wl.focused() is None or run.wl.focused()["id"] != view["id"]
    second = run.app(dict(run.env, XDG_ACTIVATION_TOKEN=run.wl.token()))
    second.start()
    assert second.wait_exit(10) == 0, second.stderr()
    wait_for(lambda: (run.wl.focused() or {}).get("id") == view["id"], 5, "the first window to be focused")
    shown = [w["name"] for w in run.wl.msg("-t", "get_workspaces") if w["visible"]]
    assert shown == [window(run, app)["workspace"]] and window(run, app)["visible"], (shown, window(run, app))
    time.sleep(0.5)
    assert shell_pids() == [app.pid] and len(run.wl.windows_of(app.pid)) == 1
    run.shot("handed-over")

    # Keys reach the page: typed into a field of it.
    run.service.eval("document.body.insertAdjacentHTML('beforeend', '<input id=typed>');"
                     "document.getElementById('typed').focus(); return null;")
    run.wl.key(*"kelvor")
    typed = lambda: run.service.eval("return document.getElementById('typed').value;")
    try:
        wait_for(lambda: typed() == "kelvor", 5, "the typed text in the page's field")
    except AssertionError as e:
        raise AssertionError("%s: the field holds %r" % (e, typed()))

    # Accelerators: reload, then the zoom seen as the page's CSS viewport.
    dash = drive.page_now(run)
    run.wl.key("ctrl+r")
    page = drive.wait_new_page(run, dash["pid"], DASHBOARD)
    width = page["innerWidth"]
    run.wl.key("ctrl+plus")
    run.service.wait_page(lambda p: abs(p["innerWidth"] - round(width / 1.1)) <= 2, 5, "the page zoomed in")
    run.wl.key("ctrl+0")
    run.service.wait_page(lambda p: abs(p["innerWidth"] - width) <= 2, 5, "the zoom reset")

    # The menu from the keyboard: F10 opens «Правка»; «Вид» › «Обновить»,
    # then «Перейти» › «Мой план».
    run.wl.key("F10", "Right", "Down", "Down", "Down")
    run.shot("menu-view")
    run.wl.key("Return")
    page = drive.wait_new_page(run, page["pid"], DASHBOARD)
    run.wl.key("F10", "Right", "Right", "Down", "Down")
    run.shot("menu-go")
    run.wl.key("Return")
    drive.wait_new_page(run, page["pid"], ORIGIN + "/plan")

    # A size of the learner's, then tiled: to GTK a maximize, whose size
    # comes before its state. The file keeps the size from before.
    run.wl.to(view, "resize set 1100 720")
    wait_for(lambda: window(run, app)["rect"]["width"] == 1100, 5, "the window to take the new size")
    time.sleep(0.5)
    run.wl.to(view, "floating disable")
    wait_for(lambda: window(run, app)["rect"]["width"] == 1600, 5, "the window to fill the screen")
    time.sleep(0.5)
    run.shot("tiled")

    app.kill()
    assert app.proc.returncode == 0
    with open(run.state_file()) as f:
        saved = json.load(f)["main"]
    assert saved["maximized"] is True, saved
    assert saved["width"] == 1100 and 650 < saved["height"] < 720, saved

    # The next start reads it: the size from before the maximize, once the
    # window floats (sway leaves a floating window's maximize to itself).
    app, view = start(run)
    if view["type"] != "floating_con":
        run.wl.to(view, "floating enable")
    wait_for(lambda: window(run, app)["rect"]["width"] == 1100, 5, "the size from before the maximize")
