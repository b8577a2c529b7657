"""The menu bar: accelerators, the section pages, the help links, the dialogs
and Quit, each seen from the page or from the system."""

from kelvor_e2e import drive
from kelvor_e2e import menu
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, ORIGIN, scenario
from kelvor_e2e.sandbox import SCREEN

VIEW, GO, HELP = 1, 2, 3
UPDATES_TITLE = "Обновления Kelvor"
UPDATES_TEXT = "В этой неподписанной локальной сборке автообновления отключены. Новую версию нужно установить вручную."


def _width_near(expected):
    return lambda p: abs(p["innerWidth"] - expected) <= 2


@scenario(wm=True)
def accelerators(run):
    app, win = run.start_to_dashboard()
    dash = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/plan")
    drive.click_center(run, win)
    plan = drive.wait_new_page(run, dash["pid"], ORIGIN + "/plan")

    run.x.key(win, "alt+Left")
    back = drive.wait_new_page(run, plan["pid"], DASHBOARD)
    run.x.key(win, "alt+Right")
    fwd = drive.wait_new_page(run, back["pid"], ORIGIN + "/plan")
    run.x.key(win, "ctrl+r")
    drive.wait_new_page(run, fwd["pid"], ORIGIN + "/plan")

    # Zoom, seen as the page's CSS viewport: width / factor.
    w0 = run.service.wait_page(what="the page")["innerWidth"]
    for keys, factor in (("ctrl+plus", 1.1), ("ctrl+plus", 1.2), ("ctrl+minus", 1.1), ("ctrl+minus", 1.0),
                         ("ctrl+minus", 0.9), ("ctrl+0", 1.0), ("ctrl+KP_Add", 1.1), ("ctrl+KP_Subtract", 1.0),
                         ("ctrl+equal", 1.1), ("ctrl+0", 1.0)):
        run.x.key(win, keys)
        run.service.wait_page(_width_near(round(w0 / factor)), 5, "innerWidth %d after %s" % (round(w0 / factor), keys))
    # Zoom is the window's, not the page's: it stays on the next page.
    run.x.key(win, "ctrl+plus")
    run.service.wait_page(_width_near(round(w0 / 1.1)), 5, "zoom 1.1")
    page = drive.page_now(run)
    run.service.eval("location.href = '/library'; return null;")
    lib = drive.wait_new_page(run, page["pid"], ORIGIN + "/library")
    assert abs(lib["innerWidth"] - round(w0 / 1.1)) <= 2, lib
    run.x.key(win, "ctrl+0")

    run.x.key(win, "F11")
    wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" in run.x.wm_state(win), 5, "fullscreen")
    wait_for(lambda: (run.x.info(win)["width"], run.x.info(win)["height"]) == SCREEN, 5, "the window to fill the screen")
    run.shot("fullscreen")
    run.x.key(win, "F11")
    wait_for(lambda: "_NET_WM_STATE_FULLSCREEN" not in run.x.wm_state(win), 5, "fullscreen to end")
    assert run.opened_urls() == []


@scenario(wm=True)
def go_menu_items(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    for i, section in enumerate(("dashboard", "plan", "library", "pricing")):
        menu.choose(run, app, win, GO, i, items_expected=4)
        page = drive.wait_new_page(run, page["pid"], ORIGIN + "/" + section)
    run.shot("pricing")
    assert run.opened_urls() == []


@scenario(wm=True)
def help_links_and_dialogs(run):
    app = run.start_app(env=run.a11y_env())
    win = app.main_window(40)
    run.service.wait_page(lambda p: p["href"] == DASHBOARD, 40, "the dashboard")
    page = drive.page_now(run)
    for i, url in enumerate(("https://t.me/kelvor_support_bot", "https://kelvor.ru", "https://kelvor.ru/privacy")):
        before = len(run.opened_urls())
        menu.choose(run, app, win, HELP, i, items_expected=6)
        drive.wait_opened_once(run, url, before)
    drive.assert_page_kept(run, page, settle=0.5)

    # The update notice: its own window, and the page keeps running behind it.
    menu.choose(run, app, win, HELP, 3)
    wait_for(lambda: run.windows_titled(app, UPDATES_TITLE), 10, "the update notice")
    run.wait_dialog_texts([UPDATES_TEXT])
    run.shot("updates")
    assert run.service.eval("return document.title;") == page["title"]
    # A second notice while the first is open.
    menu.choose(run, app, win, HELP, 3)
    wait_for(lambda: len(run.windows_titled(app, UPDATES_TITLE)) == 2, 10, "a second update notice")
    # Closed again, so that nothing stands over the About dialog in its shot.
    for notice in run.windows_titled(app, UPDATES_TITLE):
        run.x.key(notice, "Escape")
    wait_for(lambda: not run.windows_titled(app, UPDATES_TITLE), 5, "the update notices to close on Escape")

    menu.choose(run, app, win, HELP, 4)
    about = wait_for(lambda: run.windows_titled(app, "About Kelvor"), 10, "the About dialog")
    run.wait_dialog_texts(["Name: Kelvor\nVersion: 0.1.0\n"])
    run.shot("about")
    run.service.eval("return 1;")
    # Escape closes it.
    run.x.key(about[0], "Escape")
    wait_for(lambda: not run.windows_titled(app, "About Kelvor"), 5, "About to close on Escape")
    drive.assert_page_kept(run, page, settle=0.2)
    assert len(run.opened_urls()) == 3


@scenario(wm=True)
def quit_ends_with_status_0(run):
    app, win = run.start_to_dashboard()
    menu.choose(run, app, win, HELP, 5, items_expected=6)
    assert app.wait_exit(15) == 0
    with open(run.state_file(), encoding="utf-8") as f:
        assert f.read().startswith('{\n  "main": {')
