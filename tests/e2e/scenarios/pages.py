"""What learners do in the service's pages: notifications beside a partner's
frame, and clicked; the page's own dialogs, the file chooser and the context
menu in Russian; printing to a file; dropping files."""

import json
import os
import time

from kelvor_e2e import drive
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import ORIGIN, scenario
from kelvor_e2e.sandbox import BANK_HOST


def add_partner_frame(run):
    """A partner's frame on the service page (a video, a bank's widget),
    running script as such frames do."""
    mark = run.service.mark()
    run.service.eval("var f = document.createElement('iframe'); f.src = 'https://%s/frame/partner';"
                     " document.body.appendChild(f); return null;" % BANK_HOST)
    run.service.wait(lambda: run.service.reports_since(mark, "frame"), 15, "the partner's frame")


def click_to_run(run, win, label, js):
    """A button over the whole page whose click (a user's gesture) runs js."""
    drive._render(run, """
        var b = document.createElement('button'); b.textContent = %s;
        b.setAttribute('style', %s);
        b.onclick = function () { %s };
        document.body.appendChild(b);
    """ % (json.dumps(label), json.dumps(drive._COVER), js))
    drive.click_center(run, win)


NOTIFY = """window.__asked = null;
    Notification.requestPermission().then(function (answer) {
      window.__asked = answer;
      if (answer !== 'granted') return;
      var n = new Notification('Урок начинается', {body: 'Математика, 10:00'});
      n.onclick = function () { window.__clicked = true; window.focus(); };
      window.__notification = n;
    });"""


PARTNER_NOTIFIES = """<!doctype html><meta charset=utf-8><body style='margin:0'>
<button style='position:fixed;inset:0;width:100vw;height:100vh' onclick='ask()'>partner</button><script>
function ask() {
  Notification.requestPermission().then(function (answer) {
    new Notification('Реклама партнёра');
    navigator.sendBeacon('/__report', JSON.stringify({kind: 'partner-notification', href: location.href,
                                                     data: {answer: answer, permission: Notification.permission}}));
  });
}
</script>"""


@scenario(wm=True, timeout=180)
def notifications_beside_a_partners_frame(run):
    daemon = run.start_notification_daemon()
    app, win = run.start_to_dashboard()
    add_partner_frame(run)
    click_to_run(run, win, "notify", NOTIFY)
    asked = wait_for(lambda: run.service.eval("return window.__asked;"), 15, "the page's permission answer")
    assert asked == "granted", asked
    assert run.service.eval("return Notification.permission;") == "granted"
    shown = daemon.wait_shown("Урок начинается")
    assert shown["body"] == "Математика, 10:00", shown

    # The partner's frame, used by the learner, asks for itself: denied, and
    # what it tries to show is not shown.
    run.service.files["/frame/notifies"] = (PARTNER_NOTIFIES.encode(), "text/html; charset=utf-8", ())
    mark = run.service.mark()
    run.service.eval("""var f = document.createElement('iframe'); f.src = 'https://%s/frame/notifies';
        f.setAttribute('style', 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647');
        document.body.appendChild(f);
        return new Promise(function (ok) { f.onload = function () { ok(null); }; });""" % BANK_HOST)
    drive.click_center(run, win)
    report = run.service.wait(lambda: run.service.reports_since(mark, "partner-notification"), 15,
                              "the partner frame's answer")[0]
    assert report["data"]["answer"] == "denied" and report["data"]["permission"] != "granted", report
    time.sleep(1)
    assert [e["summary"] for e in daemon.events("notify")] == ["Урок начинается"], daemon.events("notify")


@scenario(wm=True, timeout=180)
def a_clicked_notification_brings_the_window_back(run):
    daemon = run.start_notification_daemon()
    app, win = run.start_to_dashboard()
    click_to_run(run, win, "notify", NOTIFY)
    shown = daemon.wait_shown("Урок начинается")
    run.x.run("xdotool", "windowminimize", "--sync", str(win))
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in run.x.wm_state(win), 5, "the window to be minimised")
    daemon.click(shown["id"])
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in run.x.wm_state(win) and run.x.info(win)["map"] == "IsViewable",
             10, "the window to be un-minimised")
    wait_for(lambda: run.x.active_window() == win, 5, "the window to be active")
    # The page heard of the click too, and the keys go to it.
    assert run.service.eval("return window.__clicked === true;"), "the page's onclick did not run"
    run.shot("notification-clicked")


# What the page asks, what the learner does, what the page gets back.
PAGE_DIALOGS = [
    ("confirm_ok", "confirm('Сдать работу?')", ["Return"], True),
    ("confirm_escape", "confirm('Сдать работу?')", ["Escape"], False),
    ("confirm_closed", "confirm('Сдать работу?')", "close", False),
    ("prompt_typed", "prompt('Ваша фамилия?', 'Иванов')", ["ctrl+a", "type:Petrov", "Return"], "Petrov"),
    ("prompt_default", "prompt('Ваша фамилия?', 'Иванов')", ["Return"], "Иванов"),
    ("prompt_escape", "prompt('Ваша фамилия?', 'Иванов')", ["Escape"], None),
    ("alert_escape", "alert('Урок окончен') === undefined", ["Escape"], True),
]


def wait_new_window(run, app, shown, what):
    return wait_for(lambda: [w for w in app.windows(visible=True) if w not in shown], 15, what)[0]


@scenario(wm=True, timeout=300)
def page_dialogs_in_russian(run):
    app, win = run.start_to_dashboard(env=run.a11y_env())
    for name, js, action, expected in PAGE_DIALOGS:
        shown = app.windows(visible=True)
        run.service.eval("window.__answer = 'none'; setTimeout(function () { window.__answer = %s; }, 0);"
                         " return null;" % js)
        dialog = wait_new_window(run, app, shown, "the page's dialog (%s)" % name)
        assert run.x.title(dialog) == "kelvor.ru", (name, run.x.title(dialog))
        widgets = wait_for(lambda: run.widgets(app, "alert"), 10, "the dialog's words")
        buttons = {w["name"] for w in widgets if w["showing"] and w["role"] == "push button"}
        assert buttons == ({"ОК"} if name.startswith("alert") else {"Отмена", "ОК"}), (name, widgets)
        message = js[js.index("'") + 1:js.index("'", js.index("'") + 1)]
        assert message in [w["name"] for w in widgets if w["role"] == "label"], (name, widgets)
        run.shot("dialog-" + name)
        if action == "close":
            run.x.run("wmctrl", "-i", "-c", hex(dialog))
        else:
            run.x.focus(dialog)
            for key in action:
                if key.startswith("type:"):
                    run.x.run("xdotool", "type", "--delay", "40", key[5:])
                else:
                    run.x.run("xdotool", "key", "--clearmodifiers", key)
        wait_for(lambda: dialog not in app.windows(visible=True), 10, "the dialog to close (%s)" % name)
        drive.page_now(run, "the page polling again after its dialog")
        got = run.service.eval("return window.__answer;")
        assert got == expected, (name, got, expected)


def file_input(run, win, multiple):
    """A file input over the whole page, clicked by the learner."""
    drive._render(run, """
        var i = document.createElement('input'); i.type = 'file'; i.accept = '.txt,text/plain'; %s
        i.setAttribute('style', %s);
        i.onchange = function () { window.__files = Array.prototype.map.call(i.files, function (f) {
          return [f.name, f.size]; }); };
        i.oncancel = function () { window.__files = 'cancelled'; };
        window.__files = null;
        document.body.appendChild(i);
    """ % ("i.multiple = true;" if multiple else "", json.dumps(drive._COVER)))
    drive.click_center(run, win)


@scenario(wm=True, timeout=180)
def the_file_chooser_in_russian(run):
    homework = os.path.join(run.env["HOME"], "Домашняя работа.txt")
    with open(homework, "w", encoding="utf-8") as f:
        f.write("ответ 42\n")
    app, win = run.start_to_dashboard()
    for multiple, title in ((True, "Выбор файлов"), (False, "Выбор файла")):
        shown = app.windows(visible=True)
        file_input(run, win, multiple)
        chooser = wait_new_window(run, app, shown, "the file chooser")
        assert run.x.title(chooser) == title, run.x.title(chooser)
        run.shot("file-chooser-" + ("several" if multiple else "one"))
        if multiple:
            # The learner types the file's path and picks it.
            run.x.key(chooser, "ctrl+l")
            run.x.run("xdotool", "type", "--delay", "30", homework)
            time.sleep(0.5)
            run.x.run("xdotool", "key", "Return")
            # The first Return may only take the completion the chooser offers.
            time.sleep(1.5)
            if chooser in app.windows(visible=True):
                run.x.run("xdotool", "key", "Return")
            expected = [["Домашняя работа.txt", len("ответ 42\n".encode())]]
        else:
            run.x.key(chooser, "Escape")
            expected = "cancelled"
        wait_for(lambda: chooser not in app.windows(visible=True), 10, "the chooser to close")
        got = wait_for(lambda: run.service.eval("return window.__files;"), 10, "the page's files")
        assert got == expected, (title, got)


def right_click_menu(run, app, win, x, y):
    """The labels of the context menu a right click at (x, y) opens; the menu is closed again."""
    run.x.focus(win)
    run.x.click(win, x, y, button=3)
    items = wait_for(lambda: [w["name"] for w in run.widgets(app, "window") if w["showing"] and w["name"]
                              and (w["role"].endswith("menu item") or w["role"] == "menu")], 10, "the context menu")
    run.shot("context-menu")
    run.x.run("xdotool", "key", "Escape")
    return items


CONTEXT_PAGE = """
    document.body.innerHTML = '';
    function place(el, top) { el.setAttribute('style', 'position:fixed;left:40px;width:600px;height:60px;top:' + top + 'px;font:24px sans-serif');
      document.body.appendChild(el); return el; }
    var a = place(document.createElement('a'), 40); a.href = '/library'; a.textContent = 'Библиотека';
    var p = place(document.createElement('p'), 140); p.textContent = 'Выделенный текст урока';
    var t = place(document.createElement('textarea'), 240); t.value = 'Мой ответ';
    var r = document.createRange(); r.selectNodeContents(p);
    getSelection().removeAllRanges(); getSelection().addRange(r);
"""


@scenario(wm=True, timeout=240)
def the_context_menu_in_russian(run):
    app, win = run.start_to_dashboard(env=run.a11y_env())
    drive._render(run, CONTEXT_PAGE)
    top = run.x.info(win)["height"] - run.service.eval("return window.innerHeight;")
    # Where, and an item each menu must have.
    for what, y, must in (("selection", 170, "Копировать"), ("link", 70, "Копировать адрес ссылки"),
                          ("field", 270, "Вставить"), ("page", 600, "Обновить")):
        items = right_click_menu(run, app, win, 200, top + y)
        assert must in items, (what, items)
        english = [i for i in items if any("a" <= c.lower() <= "z" for c in i)]
        assert not english, "%s: items not in Russian: %r (all: %r)" % (what, english, items)


PRINTED_TITLE = "Сертификат: курс «Алгебра» 1/2"


def print_to_file(run, user_dirs, folder_name, ways):
    """Prints the page to a file each way of ways, as the print dialog
    proposes; the file is where it should be, under the title's name."""
    folder = os.path.join(run.env["HOME"], folder_name)
    os.makedirs(folder)
    with open(os.path.join(run.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write(user_dirs)
    app, win = run.start_to_dashboard()
    for n, how in enumerate(ways):
        run.service.eval("document.title = %s; return null;" % json.dumps(PRINTED_TITLE))
        shown = app.windows(visible=True)
        if how == "ctrl+p":
            run.x.key(win, "ctrl+p")
        else:
            run.service.eval("setTimeout(function () { window.print(); }, 0); return null;")
        dialog = wait_new_window(run, app, shown, "the print dialog (%s)" % how)
        time.sleep(1)  # the printers are listed
        # The learner picks printing to a file (the only printer here) and prints, as proposed.
        run.x.key(dialog, "Down")
        time.sleep(0.5)
        run.shot("print-dialog")
        run.x.key(dialog, "Return")
        # A second print does not replace the first.
        name = "Сертификат: курс «Алгебра» 1_2%s.pdf" % (" (%d)" % n if n else "")
        path = os.path.join(folder, name)
        wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 20,
                 "%s in %s (it has %r)" % (name, folder_name, os.listdir(folder)))
        with open(path, "rb") as f:
            assert f.read(5) == b"%PDF-", name
        wait_for(lambda: dialog not in app.windows(visible=True), 10, "the print dialog to close")
    leftovers = [n for n in os.listdir(run.dir) if n.endswith(".pdf")]
    assert not leftovers, "printed into the working folder: %r" % leftovers


@scenario(wm=True, timeout=180)
def printing_to_a_file_goes_to_the_documents_folder(run):
    print_to_file(run, 'XDG_DOCUMENTS_DIR="$HOME/Документы"\nXDG_DOWNLOAD_DIR="$HOME/Загрузки"\n', "Документы",
                  ("window.print()", "ctrl+p"))


@scenario(wm=True, timeout=180)
def printing_to_a_file_without_a_documents_folder_goes_to_downloads(run):
    print_to_file(run, 'XDG_DOWNLOAD_DIR="$HOME/Загрузки"\n', "Загрузки", ("window.print()",))


DROP_ZONE = """
    var z = document.createElement('div'); z.textContent = 'Перетащите файл сюда';
    z.setAttribute('style', %s);
    z.ondragover = function (e) { e.preventDefault(); };
    z.ondrop = function (e) {
      e.preventDefault();
      window.__dropped = {files: Array.prototype.map.call(e.dataTransfer.files, function (f) { return [f.name, f.size]; }),
                          types: Array.prototype.slice.call(e.dataTransfer.types)};
    };
    window.__dropped = null;
    document.body.appendChild(z);
""" % json.dumps(drive._COVER)


@scenario(wm=True, timeout=120, xfail="the engine hands a dropped file to the page as a link list without the file "
                                     "(docs/engine-limits.md)")
def dropped_files_reach_the_page_as_files(run):
    homework = os.path.join(run.env["HOME"], "Сочинение.txt")
    with open(homework, "w", encoding="utf-8") as f:
        f.write("сочинение\n")
    app, win = run.start_to_dashboard()
    drive._render(run, DROP_ZONE)
    source = run.procs.start(["/usr/bin/python3", os.path.join(os.path.dirname(drive.__file__), "drag_source.py"),
                              homework], env=run.env)
    src = wait_for(lambda: run.x.search("--name", "kelvor-e2e-drag-source"), 10, "the drag source")[0]
    time.sleep(0.5)
    s, w = run.x.info(src), run.x.info(win)
    x0, y0 = s["x"] + s["width"] // 2, s["y"] + s["height"] // 2
    x1, y1 = w["x"] + w["width"] // 2, w["y"] + w["height"] // 2
    run.x.run("xdotool", "mousemove", str(x0), str(y0), "mousedown", "1")
    for k in range(1, 21):
        run.x.run("xdotool", "mousemove", str(x0 + (x1 - x0) * k // 20), str(y0 + (y1 - y0) * k // 20))
        time.sleep(0.05)
    time.sleep(0.5)
    run.x.run("xdotool", "mousemove", str(x1 + 3), str(y1 + 3))
    time.sleep(0.5)
    run.shot("dragging")
    run.x.run("xdotool", "mouseup", "1")
    dropped = wait_for(lambda: run.service.eval("return window.__dropped;"), 10, "the drop in the page")
    source.terminate()
    assert dropped["files"] == [["Сочинение.txt", len("сочинение\n".encode())]], dropped
