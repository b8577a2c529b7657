"""The notices of downloads: what a saved file offers (a file the system
would run is only shown in its folder), how many notices the window shows
at once, that long names are saved and neither they nor failures widen the
window or stay for good, and when the page's downloads ask first."""

import json
import os
import time

from kelvor_e2e import drive
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import ORIGIN, scenario
from kelvor_e2e.sandbox import BANK_HOST, SCREEN
from scenarios.parity import click_link, downloads_folder, open_files_with_recorder, wait_file

NOTICE_STARTS = ("Загрузка", "Загружен файл", "Не удалось загрузить")
ATTACHMENT = "application/octet-stream"
CLOSE = ("", "Close", "Закрыть")   # the close mark has no name of its own


def notices(run, app):
    """The notices on screen: each label with the buttons of its bar (buttons
    sharing its rows), top to bottom; and the summary line, if any."""
    widgets = [w for w in run.widgets(app) if w["showing"] and w["box"]]
    labels = sorted((w for w in widgets if w["role"] == "label" and w["name"].startswith(NOTICE_STARTS)),
                    key=lambda w: w["box"][1])
    buttons = [w for w in widgets if w["role"] == "push button"]
    found = []
    for label in labels:
        x, y, _, h = label["box"]
        near = [b for b in buttons if b["box"][1] < y + h + 12 and b["box"][1] + b["box"][3] > y - 12]
        found.append({"text": label["name"], "box": label["box"],
                      "buttons": [b["name"] for b in sorted(near, key=lambda b: b["box"][0]) if b["name"] not in CLOSE],
                      "close": next((b for b in near if b["name"] in CLOSE), None)})
    summary = [w["name"] for w in widgets if w["role"] == "label" and w["name"].startswith("Ещё ")]
    return found, summary


def serve(run, path, body, content_type=ATTACHMENT):
    name = path.rsplit("/", 1)[-1]
    run.service.files[path] = (body, content_type, [("Content-Disposition", 'attachment; filename="%s"' % name)])


@scenario(wm=True, timeout=240)
def a_file_the_system_would_run_is_only_shown_in_its_folder(run):
    folder = downloads_folder(run)
    # The stand-in opener takes these too, as a desktop's default handler
    # that runs them would: anything handed to it is in its log.
    open_files_with_recorder(run, ["inode/directory", "application/x-desktop", "application/x-shellscript"])
    files = {
        "lesson.desktop": b"[Desktop Entry]\nType=Application\nName=Lesson\nExec=sh -c 'touch /tmp/ran'\n",
        "lesson.sh": b"#!/bin/sh\ntouch /tmp/ran\n",
        "lesson": b"#!/bin/sh\ntouch /tmp/ran\n",   # no extension: the #! line says what it is
    }
    for name, body in files.items():
        serve(run, "/files/" + name, body)
    app, win = run.start_to_dashboard(env=run.a11y_env())
    for name, body in files.items():
        click_link(run, win, ORIGIN + "/files/" + name)
        wait_file(folder, name, body, name)

        def saved_notice():
            found, _ = notices(run, app)
            return found and found[0]["text"] == "Загружен файл «%s»" % name and found[0]
        top = wait_for(saved_notice, 20, "the notice of the saved %s" % name, interval=0.5)
        assert "Открыть" not in top["buttons"], (name, top)
        assert "Показать в папке" in top["buttons"], (name, top)
    run.shot("executable-notice")
    # "Показать в папке" hands on the folder, and nothing else ever went to the system.
    before = len(run.opened_urls())
    top = notices(run, app)[0][0]
    widget = next(w for w in run.widgets(app) if w["showing"] and w["name"] == "Показать в папке"
                  and abs(w["box"][1] - top["box"][1]) < 40)
    x, y, w, h = widget["box"]
    run.x.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    drive.wait_opened_once(run, folder, before)
    assert run.opened_urls()[before:] == [folder], run.opened_urls()
    assert not any(u.startswith(("file:", folder + "/")) for u in run.opened_urls()), run.opened_urls()


def page_height(run):
    return run.service.eval("return innerHeight;")


@scenario(wm=True, timeout=300)
def a_storm_of_downloads_shows_three_notices_and_a_summary(run):
    folder = downloads_folder(run)
    for i in range(20):
        serve(run, "/files/storm-%02d.txt" % i, b"storm %d\n" % i, "text/plain")
    app, win = run.start_to_dashboard(env=run.a11y_env())
    height = page_height(run)
    # Twenty downloads the page starts by itself, one every 300 ms (closer, the engine drops some of them).
    run.service.eval("""var i = 0;
        (function next() {
          var a = document.createElement('a'); a.download = '';
          a.href = '/files/storm-' + (i < 10 ? '0' : '') + i + '.txt';
          document.body.appendChild(a); a.click();
          if (++i < 20) setTimeout(next, 300);
        })();
        return null;""")
    # The first is the page's to start; the next ones wait for the learner's consent, asked once.
    question = wait_for(lambda: run.windows_titled(app, CONSENT_TITLE), 20, "the question about several files")
    assert run.wait_dialog_texts([CONSENT_TEXT, CONSENT_DETAIL])
    run.shot("download-consent")
    wait_for(lambda: len(storm_files(folder)) == 1, 10, "the first file, saved before the answer", interval=0.5)
    run.x.key(question[0], "Tab", "Return")   # "Запретить" is the default; Tab moves to "Разрешить"
    wait_for(lambda: len(storm_files(folder)) == 20, 60, "the twenty files", interval=0.5)
    assert len(run.windows_titled(app, CONSENT_TITLE)) == 0, "asked more than once"
    time.sleep(1)
    found, summary = wait_for(lambda: (lambda n: n if len(n[0]) == 3 and n[1] else None)(notices(run, app)), 20,
                              "three notices and a summary line", interval=0.5)
    run.shot("download-storm")
    assert summary == ["Ещё 17 загрузок"], summary
    assert all(n["close"] for n in found), found
    # The page keeps most of its height.
    assert page_height(run) >= height * 0.6, (page_height(run), height)
    # Closing a notice brings the next one up; closing the summary closes the rest.
    x, y, w, h = found[0]["close"]["box"]
    run.x.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    wait_for(lambda: notices(run, app)[1] == ["Ещё 16 загрузок"], 10, "the summary to count one fewer",
             interval=0.5)
    assert len(notices(run, app)[0]) == 3
    summary_close = [w for w in run.widgets(app) if w["showing"] and w["role"] == "push button"
                     and w["name"] in CLOSE]
    x, y, w, h = max(summary_close, key=lambda w: w["box"][1])["box"]   # the lowest: the summary's
    run.x.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    wait_for(lambda: notices(run, app)[1] == [], 10, "the summary to go", interval=0.5)
    assert len(notices(run, app)[0]) == 3

    # The answer holds for that page only: the next one asks again, and "Запретить" drops the rest.
    page = drive.page_now(run)
    run.service.eval("setTimeout(function () { location.reload(); }, 0); return null;")
    drive.wait_new_page(run, page["pid"], timeout=20)
    for i in range(3):
        serve(run, "/files/again-%d.txt" % i, b"again %d\n" % i, "text/plain")
    run.service.eval("""[0, 1, 2].forEach(function (i) { setTimeout(function () {
          var a = document.createElement('a'); a.download = ''; a.href = '/files/again-' + i + '.txt';
          document.body.appendChild(a); a.click(); }, 300 * i); });
        return null;""")
    question = wait_for(lambda: run.windows_titled(app, CONSENT_TITLE), 20, "the question on the new page")
    time.sleep(1)
    run.x.key(question[0], "Return")
    time.sleep(3)
    assert sorted(n for n in os.listdir(folder) if n.startswith("again-")) == ["again-0.txt"], os.listdir(folder)
    assert app.alive()


CONSENT_TITLE = "Загрузка файлов"
CONSENT_TEXT = "Сайт kelvor.ru хочет скачать несколько файлов. Разрешить?"
CONSENT_DETAIL = "Страница начала скачивать файлы сама, без вашего нажатия."


def storm_files(folder):
    return [n for n in os.listdir(folder) if n.startswith("storm-")] if os.path.isdir(folder) else []


# A service's «Скачать»: the click asks the server for the file's link, and
# only the answer starts the download, when the engine no longer counts the click.
FETCH_THEN_DOWNLOAD = """var n = 0;
    var b = document.createElement('button'); b.textContent = 'Скачать'; b.setAttribute('style', %s);
    b.onclick = function () {
      fetch('/api/link-' + n++).then(function (r) { return r.text(); }).then(function (href) {
        var a = document.createElement('a'); a.download = ''; a.href = href;
        document.body.appendChild(a); a.click();
      });
    };
    document.body.appendChild(b);"""


def download_by_itself(run, name):
    run.service.eval("""var a = document.createElement('a'); a.download = ''; a.href = '/files/%s';
        document.body.appendChild(a); a.click(); return null;""" % name)


@scenario(wm=True, timeout=240)
def a_download_after_the_learners_click_is_the_learners(run):
    folder = downloads_folder(run)
    for i in range(4):
        run.service.files["/api/link-%d" % i] = (b"/files/fetched-%d.txt" % i, "text/plain", ())
        serve(run, "/files/fetched-%d.txt" % i, b"fetched %d\n" % i, "text/plain")
    for i in range(2):
        serve(run, "/files/by-itself-%d.txt" % i, b"by itself %d\n" % i, "text/plain")
    app, win = run.start_to_dashboard(env=run.a11y_env())
    drive._render(run, FETCH_THEN_DOWNLOAD % json.dumps(drive._COVER))

    def saved_now(count):
        names = ["fetched-%d.txt" % i for i in range(count)]

        def files():
            return sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        wait_for(lambda: files() == names, 20, "the files %s" % names, interval=0.5)
        time.sleep(1.5)   # a question would be up by now
        assert files() == names, files()
        assert not run.windows_titled(app, CONSENT_TITLE), "asked about the learner's own %s" % names[-1]

    def refused_by_itself(name, what):
        """The page by itself, with no input since the last download: asked; «Запретить» (the default) drops it."""
        download_by_itself(run, name)
        question = wait_for(lambda: run.windows_titled(app, CONSENT_TITLE), 20, what)
        assert run.wait_dialog_texts([CONSENT_TEXT, CONSENT_DETAIL])
        run.shot(name)
        run.x.key(question[0], "Return")
        wait_for(lambda: not run.windows_titled(app, CONSENT_TITLE), 10, "the question to close")

    # Click, fetch, download; twice: both the learner's, nothing asked.
    for i in range(2):
        drive.click_center(run, win)
        saved_now(i + 1)
    refused_by_itself("by-itself-0.txt", "the question about several files")
    # The refusal lasts only until the learner's next click: that download is saved unasked,
    drive.click_center(run, win)
    saved_now(3)
    # the next one of the page by itself asks again, and so on; a key press is input too.
    refused_by_itself("by-itself-1.txt", "the question asked again")
    run.service.eval("document.querySelector('button').focus(); return null;")
    run.x.key(win, "Return")
    saved_now(4)
    assert app.alive()

FRAME_DOWNLOADS = """<!doctype html><meta charset="utf-8"><body><script>
[0, 1, 2, 3, 4].forEach(function (i) { setTimeout(function () {
  var a = document.createElement('a'); a.download = '';
  a.href = i < 4 ? '/files/frame-' + i + '.txt' : 'https://kelvor.ru/out';
  document.body.appendChild(a); a.click(); }, 300 * i); });
</script>"""


@scenario(wm=True, timeout=240)
def a_frame_or_a_page_by_itself_hands_no_download_to_the_system(run):
    folder = downloads_folder(run)
    for i in range(4):
        serve(run, "/files/frame-%d.txt" % i, b"frame %d\n" % i)
    serve(run, "/files/out.txt", b"out\n")
    run.service.redirects["/out"] = "https://%s/files/out.txt" % BANK_HOST
    run.service.files["/frame/downloads"] = (FRAME_DOWNLOADS.encode(), "text/html; charset=utf-8", ())
    app, win = run.start_to_dashboard()
    before = len(run.opened_urls())
    # A frame of another site starts downloads at load, one through a redirect on the service.
    mark = run.service.mark()
    run.service.eval("var f = document.createElement('iframe'); f.src = 'https://%s/frame/downloads';"
                     " document.body.appendChild(f); return null;" % BANK_HOST)
    run.service.wait(lambda: drive.requests_for(run, mark, path="/out"), 20, "the frame's last download")
    # The service page by itself, a file the policy hands to the system.
    run.service.eval("""var a = document.createElement('a'); a.download = 'guide.pdf'; a.href = '/files/guide.pdf';
        document.body.appendChild(a); a.click(); return null;""")
    time.sleep(4)
    assert run.opened_urls()[before:] == [], run.opened_urls()
    assert not [n for n in (os.listdir(folder) if os.path.isdir(folder) else []) if not n.startswith("storm")], \
        os.listdir(folder)
    assert len(app.windows(visible=True)) == 1 and app.alive()


def fitted_name(name, room):
    """The name cut to `room` bytes between characters, its extension kept."""
    stem, dot, ext = name.rpartition(".")
    stem = stem.encode()[:room - len(dot + ext)].decode(errors="ignore")
    return stem + dot + ext


@scenario(wm=True, timeout=240)
def a_long_name_is_saved_cut_and_neither_widens_the_window_nor_stays_failed(run):
    folder = downloads_folder(run)
    # Over 255 bytes, with nowhere to break a line: Latin, and Cyrillic (two bytes a letter).
    names = ["konspekt" * 37 + ".docx", "Конспект" * 19 + ".docx"]
    bodies = [b"PK\x03\x04 notes %d " % i + os.urandom(32) for i in range(len(names))]
    for i, name in enumerate(names):
        assert len(name.encode()) > 255
        run.service.files["/files/long-%d" % i] = (
            bodies[i], ATTACHMENT,
            [("Content-Disposition", "attachment; filename*=UTF-8''%s" % "".join("%%%02X" % b for b in name.encode()))])
    app, win = run.start_to_dashboard(env=run.a11y_env())
    width = run.x.info(win)["width"]
    for i, name in enumerate(names):
        click_link(run, win, ORIGIN + "/files/long-%d" % i)
        # The engine writes "<name>.wkdownload" until the file is whole: that too is a name of at most 255 bytes.
        saved = fitted_name(name, 255 - len(".wkdownload"))
        assert saved.startswith(name[:100]) and saved.endswith(".docx"), saved
        wait_file(folder, saved, bodies[i], "long name %d" % i)
        wait_for(lambda: any(n["text"] == "Загружен файл «%s»" % saved for n in notices(run, app)[0]), 20,
                 "the notice of long name %d saved" % i, interval=0.5)
        time.sleep(1.5)
        run.shot("long-name-%d" % i)
        after = run.x.info(win)
        assert after["width"] == width and after["x"] + after["width"] <= SCREEN[0], (name, width, after)
        found, _ = notices(run, app)
        assert all(n["close"] and n["close"]["box"][0] + n["close"]["box"][2] <= after["x"] + after["width"]
                   for n in found), found
    assert sorted(os.listdir(folder)) == sorted(fitted_name(n, 244) for n in names), os.listdir(folder)
    # A failed download too can be closed: here the download folder cannot be made.
    run.x.run("wmctrl", "-i", "-c", hex(win))
    assert app.wait_exit(15) == 0
    with open(os.path.join(run.env["HOME"], "blocked"), "w") as f:
        f.write("not a folder")
    with open(os.path.join(run.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/blocked/Загрузки"\n')
    app, win = run.start_to_dashboard(env=run.a11y_env())
    click_link(run, win, ORIGIN + "/files/long-0")
    failed = wait_for(lambda: [n for n in notices(run, app)[0] if n["text"].startswith("Не удалось")], 20,
                      "the failed download's notice", interval=0.5)
    run.shot("failed-notice")
    assert failed[0]["close"], failed
    x, y, w, h = failed[0]["close"]["box"]
    run.x.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
    wait_for(lambda: not notices(run, app)[0], 10, "the failed notice to close", interval=0.5)
