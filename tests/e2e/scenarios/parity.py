"""What a learner gets from the window beyond the engine's own defaults: a
question before typed work is lost, a crashed page coming back, a page's
fullscreen, media and spelling."""

import json
import os
import signal
import ssl
import subprocess
import time

from kelvor_e2e import drive, menu
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, ORIGIN, scenario
from kelvor_e2e.sandbox import BANK_HOST, SCREEN

HELP, QUIT = 3, 5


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


LEAVE_QUESTION = "Покинуть страницу?"

# Keeps the page's main thread busy most of the time, as a heavy lesson page
# does: the page then answers the shell's questions only between its tasks.
BUSY = "setInterval(function () { var t = Date.now(); while (Date.now() - t < 300) {} }, 350); return null;"


def wait_question(run, app, win, shown, what):
    """The shell's question before leaving, over a window that stays."""
    def question():
        assert app.alive(), "the shell ended on %s although the page had unsaved work" % what
        return [w for w in app.windows(visible=True) if w not in shown]
    found = wait_for(question, 20, "the question before leaving on %s" % what)
    assert run.x.title(found[0]) == LEAVE_QUESTION, run.x.title(found[0])
    assert win in app.windows(visible=True), "the window went away on %s" % what
    return found[0]


def ask_then_leave(run, how, busy=False, crash_after_staying=False):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    type_an_answer(run, win, guard_unload=True)
    if busy:
        run.service.eval(BUSY)
    shown = app.windows(visible=True)
    leave(run, app, win, how)
    question = wait_question(run, app, win, shown, how)
    run.shot("unload-question-" + how)
    run.x.key(question, "Escape")   # "Остаться"
    wait_for(lambda: question not in app.windows(visible=True), 10, "the question to close")
    drive.assert_page_kept(run, page, settle=0.5)
    assert app.alive()
    assert run.service.eval("return document.getElementById('answer').value;") == "answer 42"
    if crash_after_staying:
        # Staying ended the leave: a crash afterwards reloads the page as
        # any crash does, and does not close the window.
        for pid in app.web_processes():
            os.kill(pid, signal.SIGKILL)
        drive.wait_new_page(run, page["pid"], DASHBOARD, timeout=30)
        assert app.alive() and win in app.windows(visible=True)
        type_an_answer(run, win, guard_unload=True)

    leave(run, app, win, how)
    question = wait_question(run, app, win, shown, how + " again")
    run.x.key(question, "Return")   # "Покинуть"
    assert app.wait_exit(15) == 0, "leaving after the question did not end with status 0"
    with open(run.state_file(), encoding="utf-8") as f:
        assert f.read().startswith('{\n  "main": {'), "no window state saved when the user left"
    os.unlink(run.state_file())


@scenario(wm=True, timeout=150)
def closing_asks_the_page_with_unsaved_work(run):
    ask_then_leave(run, "close", crash_after_staying=True)


@scenario(wm=True, timeout=150)
def quitting_asks_the_page_with_unsaved_work(run):
    ask_then_leave(run, "quit")


@scenario(wm=True, timeout=240)
def leaving_a_busy_page_asks_too(run):
    # A page that answers only every few hundred milliseconds is still asked
    # (the engine's own try-close gives up on it after 50 ms).
    for how in ("close", "quit"):
        ask_then_leave(run, how, busy=True)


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
    for pid in app.web_processes():
        os.kill(pid, signal.SIGKILL)
    again = drive.wait_new_page(run, page["pid"], DASHBOARD, timeout=30)
    assert app.alive() and run.opened_urls() == []

    # A second crash soon after: no reload loop, a local notice instead.
    mark = run.service.mark()
    for pid in app.web_processes():
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: run.x.title(win) == "Страница перестала работать", 20, "the crash notice as the window title")
    time.sleep(2)
    assert drive.requests_for(run, mark) == [], "the notice reloaded the page by itself"
    run.shot("crash-notice")
    run.x.key(win, "Return")    # "Обновить" has the focus
    drive.wait_new_page(run, again["pid"], DASHBOARD, timeout=30)


HANG_TITLE = "Страница не отвечает"


def hang_page(run, win, seconds):
    """The page's main thread stuck in a loop for seconds (None: for good)."""
    loop = "while (true) {}" if seconds is None else \
        "var t = Date.now(); while (Date.now() - t < %d) {}" % (seconds * 1000)
    run.service.eval("setTimeout(function () { %s }, 0); return null;" % loop)
    # The learner clicks the stuck page and presses a key: the engine finds
    # out it does not answer.
    time.sleep(0.5)
    drive.click_center(run, win)
    run.x.key(win, "shift")


def hang_question(run, app):
    found = wait_for(lambda: run.windows_titled(app, HANG_TITLE), 25, "the question about the page that hangs")
    assert len(found) == 1, found
    return found[0]


def typed_answer(run, page=None, timeout=10):
    """What the text field holds once the page (page, when given) polls again."""
    if page:
        run.service.wait_page(lambda p: p["pid"] == page["pid"], timeout, "the page to answer again")
    return run.service.eval("var a = document.getElementById('answer'); return a ? a.value : null;")


@scenario(wm=True, timeout=300)
def hung_page_asks_to_wait_or_reload(run):
    app, win = run.start_to_dashboard()
    type_an_answer(run, win, guard_unload=False)
    page = drive.page_now(run)

    # A short stall asks nothing.
    hang_page(run, win, 2)
    time.sleep(10)
    assert run.windows_titled(app, HANG_TITLE) == [], "a stall of two seconds was asked about"

    # A longer one is asked about once; "Подождать" (Escape) keeps the page and what was typed.
    hang_page(run, win, 30)
    question = hang_question(run, app)
    time.sleep(1)
    run.shot("hang-question")
    run.x.key(question, "Escape")
    wait_for(lambda: run.windows_titled(app, HANG_TITLE) == [], 10, "the question to close")
    assert typed_answer(run, page, timeout=40) == "answer 42"
    drive.assert_page_kept(run, page, settle=0.5)
    assert run.windows_titled(app, HANG_TITLE) == [], "asked again after the learner chose to wait"

    # A page that answers again while it is asked takes the question back.
    hang_page(run, win, 15)
    hang_question(run, app)
    wait_for(lambda: run.windows_titled(app, HANG_TITLE) == [], 25, "the question to go when the page answers")
    assert typed_answer(run, page, timeout=20) == "answer 42"
    drive.assert_page_kept(run, page, settle=0.5)

    # Stuck for good: "Перезагрузить" ends the stuck page and loads it anew.
    hang_page(run, win, None)
    question = hang_question(run, app)
    run.x.key(question, "Tab", "Return")   # "Подождать" is the default; Tab moves to "Перезагрузить"
    again = drive.wait_new_page(run, page["pid"], DASHBOARD, timeout=30)
    assert typed_answer(run) is None
    assert run.x.title(win) != "Страница перестала работать", "the reload was taken for a crash"
    assert app.alive() and win in app.windows(visible=True)
    assert run.windows_titled(app, HANG_TITLE) == []
    drive.assert_page_kept(run, again, settle=1)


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


def make_media(run):
    """A 3-second H.264/AAC clip, as a plain MP4 and fragmented for MSE."""
    out = {}
    for name, flags in (("lesson.mp4", "+faststart"), ("lesson-frag.mp4", "frag_keyframe+empty_moov+default_base_moof")):
        path = os.path.join(run.dir, name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "3",
                        "-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "25",
                        "-c:a", "aac", "-movflags", flags, path], check=True, timeout=120)
        with open(path, "rb") as f:
            out[name] = f.read()
    return out


PLAYED = """
    var v = document.getElementById('lesson');
    return v && {t: v.currentTime, w: v.videoWidth, h: v.videoHeight, error: v.error && v.error.code,
                 audio: v.audioTracks.length, frames: v.getVideoPlaybackQuality().totalVideoFrames};
"""


def wait_played(run, what):
    def check():
        s = run.service.eval(PLAYED)
        assert not s["error"], "%s failed to play: %s" % (what, s)
        return s if s["t"] > 1.0 else None
    s = wait_for(check, 30, "%s to play past one second" % what, interval=0.5)
    assert (s["w"], s["h"]) == (320, 240) and s["frames"] > 0 and s["audio"] > 0, s


@scenario(timeout=240)
def h264_aac_plays_as_file_and_through_mse(run):
    media = make_media(run)
    run.service.files["/media/lesson.mp4"] = (media["lesson.mp4"], "video/mp4", ())
    run.service.files["/media/lesson-frag.mp4"] = (media["lesson-frag.mp4"], "video/mp4", ())
    app, win = run.start_to_dashboard()
    run.service.eval("""var v = document.createElement('video'); v.id = 'lesson'; v.muted = true;
        v.src = '/media/lesson.mp4'; document.body.appendChild(v); v.play(); return null;""")
    wait_played(run, "the MP4 file")

    codecs = 'video/mp4; codecs="avc1.42E01E, mp4a.40.2"'
    assert run.service.eval("return MediaSource.isTypeSupported(%s);" % json.dumps(codecs)), codecs
    run.service.eval("""document.getElementById('lesson').remove();
        var v = document.createElement('video'); v.id = 'lesson'; v.muted = true; document.body.appendChild(v);
        var ms = new MediaSource(); v.src = URL.createObjectURL(ms);
        ms.addEventListener('sourceopen', function () {
          var sb = ms.addSourceBuffer(%s);
          fetch('/media/lesson-frag.mp4').then(function (r) { return r.arrayBuffer(); }).then(function (b) {
            sb.addEventListener('updateend', function () { ms.endOfStream(); v.play(); }, {once: true});
            sb.appendBuffer(b);
          });
        });
        return null;""" % json.dumps(codecs))
    wait_played(run, "the MSE stream")
    # What the engine here cannot do (docs/engine-limits.md): no live calls.
    assert run.service.eval("return typeof RTCPeerConnection;") == "undefined", \
        "the engine has RTCPeerConnection now: update docs/engine-limits.md"


def red_marks(run, win):
    """Pixels of the spelling marker's red in the window."""
    w, h, rows = run.x.grab(win)
    n = 0
    for row in rows:
        for x in range(0, w * 3, 3):
            if row[x] > 180 and row[x + 1] < 90 and row[x + 2] < 90:
                n += 1
    return n


def spelling_loaded(pid):
    """Whether the UI process has the spelling library's dictionary provider
    loaded, which it does when it sets the dictionaries up."""
    with open("/proc/%d/maps" % pid) as f:
        return "/enchant-2/" in f.read()


ANSWER = """document.body.textContent = '';
    var t = document.createElement('textarea'); t.id = 'answer';
    t.setAttribute('style', %s + 'font-size:48px');
    document.body.appendChild(t);""" % json.dumps(drive._COVER)


@scenario(timeout=180)
def spelling_is_checked_in_russian_and_english(run):
    app, win = run.start_to_dashboard()
    # A learner who only reads never needs the dictionaries (some 15 MiB), nor
    # does a field the page focuses by itself.
    drive._render(run, ANSWER + " t.focus();")
    time.sleep(2)
    assert not spelling_loaded(app.pid), "the dictionaries were set up before the learner typed"
    # The learner's first keys, straight after the click into the field: every
    # one reaches the field, and the word they make is checked.
    drive._render(run, ANSWER)
    drive.click_center(run, win)
    run.x.run("xdotool", "type", "--delay", "40", "helo ")
    wait_for(lambda: run.service.eval("return document.getElementById('answer').value;") == "helo ", 10,
             "the first keys typed")
    wait_for(lambda: spelling_loaded(app.pid), 10, "the dictionaries once the learner typed")
    wait_for(lambda: red_marks(run, win) > 20, 10, "a spelling mark under the first word typed", interval=0.5)
    for text, wrong in (("привет мир ", False), ("превет миир ", True), ("hello world ", False), ("helo wrold ", True)):
        drive._render(run, ANSWER)
        drive.click_center(run, win)
        # As typed: an editing command in the focused field (xdotool cannot type Cyrillic here).
        run.service.eval("document.getElementById('answer').focus(); document.execCommand('insertText', false, %s);"
                         " return null;" % json.dumps(text))
        wait_for(lambda: run.service.eval("return document.getElementById('answer').value;") == text, 10,
                 "the typed text %r" % text)
        if wrong:
            wait_for(lambda: red_marks(run, win) > 20, 10, "spelling marks under %r" % text, interval=0.5)
            run.shot("spelling")
        else:
            time.sleep(1.5)
            assert red_marks(run, win) == 0, "%r is marked as misspelt" % text


PAYMENT = "https://auth.robokassa.ru"
FAILED = "Не удалось открыть страницу"
INSECURE = "Небезопасное подключение"


def self_signed_context(run, host):
    """A TLS context whose certificate no trusted authority signed."""
    key, crt = os.path.join(run.dir, "self.key"), os.path.join(run.dir, "self.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", key, "-out", crt, "-days", "2", "-subj", "/CN=" + host,
                    "-addext", "subjectAltName=DNS:" + host], check=True, capture_output=True, timeout=60)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(crt, key)
    ctx.set_alpn_protocols(["http/1.1"])
    return ctx


def set_host_known(host, known):
    """Adds or drops host in the run's /etc/hosts (the file is bound in place)."""
    with open("/etc/hosts", encoding="utf-8") as f:
        lines = [l for l in f.read().splitlines() if not l.split()[1:] == [host]]
    if known:
        lines.append("127.0.0.1 " + host)
    with open("/etc/hosts", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def navigate_soon(run, url):
    """The page goes to url a moment later, after the harness broke the way there."""
    run.service.eval("setTimeout(function () { location.href = %s; }, 1200); return null;" % json.dumps(url))


@scenario(timeout=180)
def certificate_failure_cannot_be_passed(run):
    app, win = run.start_to_dashboard()
    www = "https://www.kelvor.ru/plan"
    # A certificate no trusted authority signed: the notice, and "Повторить"
    # tries the same check again; nothing reaches the server. (A start of its
    # own: no TLS session with the host exists that could be resumed.)
    run.service.sni_contexts["www.kelvor.ru"] = self_signed_context(run, "www.kelvor.ru")
    mark = run.service.mark()
    navigate_soon(run, www + "?cert")
    wait_for(lambda: run.x.title(win) == INSECURE, 20, "the certificate notice")
    run.shot("failure-certificate")
    seen = len(run.service.sni_seen)
    run.x.key(win, "Return")
    run.service.wait(lambda: len(run.service.sni_seen) > seen, 20, "the retry's TLS handshake")
    time.sleep(1)
    assert run.x.title(win) == INSECURE
    assert drive.requests_for(run, mark, host="www.kelvor.ru") == [], "a request passed the bad certificate"
    del run.service.sni_contexts["www.kelvor.ru"]
    run.x.key(win, "Return")
    run.service.wait_page(lambda p: p["href"] == www + "?cert", 20, "the page once the certificate is good")


READ_CLIPBOARD = """
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "")
"""


def notice_text(run, win):
    """The local page's text, selected and copied whole as a user would
    (Ctrl+A, Ctrl+C) and read back from the clipboard."""
    run.x.key(win, "ctrl+a")
    run.x.key(win, "ctrl+c")

    def read():
        out = subprocess.run(["/usr/bin/python3", "-c", READ_CLIPBOARD], env=run.env, capture_output=True,
                             text=True, timeout=30)
        return " ".join(out.stdout.split())
    return wait_for(read, 10, "the notice's text on the clipboard", interval=0.3)


def set_loopback_unreachable(on):
    """Connections to the stand-in's https port fail as to a host with no
    route (the local routing table is consulted after this rule)."""
    verb = "add" if on else "del"
    subprocess.run(["ip", "rule", verb, "pref", "10", "to", "127.0.0.1", "ipproto", "tcp", "dport", "443",
                    "unreachable"], check=True, timeout=10)
    if on:
        subprocess.run(["ip", "rule", "del", "pref", "0", "lookup", "local"], check=False, timeout=10)
        subprocess.run(["ip", "rule", "add", "pref", "100", "lookup", "local"], check=True, timeout=10)


@scenario(timeout=180)
def load_failures_show_a_local_page_with_retry(run):
    app, win = run.start_to_dashboard()
    # The engine keeps names it resolved for a while: the host that stops
    # resolving is one this start has not met yet.
    rows = (
        # name, url, break the way, mend it, title of the notice, what its text says
        ("refused", ORIGIN + "/plan", run.service.down, run.service.up, FAILED,
         "Сервер kelvor.ru не принимает подключения."),
        ("unreachable", ORIGIN + "/library", lambda: set_loopback_unreachable(True),
         lambda: set_loopback_unreachable(False), FAILED, "Нет связи с сервером kelvor.ru."),
        ("name not found", "https://www.kelvor.ru/plan", lambda: set_host_known("www.kelvor.ru", False),
         lambda: set_host_known("www.kelvor.ru", True), FAILED, "Не удалось найти сервер www.kelvor.ru."),
    )
    for name, url, break_it, mend, title, reason in rows:
        page = drive.page_now(run)
        navigate_soon(run, url)
        break_it()
        wait_for(lambda: run.x.title(win) == title, 20, "the notice for %s" % name)
        run.shot("failure-" + name.replace(" ", "-"))
        text = notice_text(run, win)
        assert reason in text and "Повторить" in text, (name, text)
        mend()
        run.x.key(win, "Return")   # "Повторить" has the focus
        drive.wait_new_page(run, page["pid"], url, timeout=20)
        assert run.opened_urls() == []



DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document"


def downloads_folder(run):
    """The user's download folder as the desktop names it (user-dirs.dirs)."""
    folder = os.path.join(run.env["HOME"], "Загрузки")
    with open(os.path.join(run.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Загрузки"\n')
    return folder


def click_link(run, win, href, download=None):
    drive._render(run, """document.body.textContent = '';
        var a = document.createElement('a'); a.href = %s; %s
        a.setAttribute('style', %s); a.textContent = 'link: ' + a.href;
        document.body.appendChild(a);""" % (
        json.dumps(href), "a.download = %s;" % json.dumps(download) if download is not None else "",
        json.dumps(drive._COVER)))
    drive.click_center(run, win)


def wait_file(folder, name, body, what):
    path = os.path.join(folder, name)

    def done():
        try:
            with open(path, "rb") as f:
                return f.read() == body
        except OSError:
            return False
    wait_for(done, 20, "%s saved as %s with its bytes" % (what, name), interval=0.2)


@scenario(wm=True, timeout=240)
def downloads_pass_the_policy_and_get_names_of_their_own(run):
    folder = downloads_folder(run)
    homework = b"PK\x03\x04 homework " + os.urandom(64)
    table = b"\xd0\xcf\x11\xe0 table " + os.urandom(64)
    run.service.files["/files/homework.docx"] = (
        homework, DOCX, [("Content-Disposition", 'attachment; filename="homework.docx"')])
    run.service.files["/files/table.xls"] = (table, "application/vnd.ms-excel", ())
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)

    # name, link, download attribute, the files the folder then holds (name, bytes)
    rows = (
        ("attachment", ORIGIN + "/files/homework.docx", None, [("homework.docx", homework)]),
        ("attachment again", ORIGIN + "/files/homework.docx", None, [("homework (1).docx", homework)]),
        ("a document the engine cannot show", ORIGIN + "/files/table.xls", None, [("table.xls", table)]),
    )
    expected = set()
    for name, href, attr, files in rows:
        click_link(run, win, href, attr)
        for fname, body in files:
            wait_file(folder, fname, body, name)
            expected.add(fname)
        drive.assert_page_kept(run, page, settle=0.3)
    run.shot("download-notice")

    # A blob: the page made.
    run.service.eval("""document.body.textContent = '';
        var a = document.createElement('a'); a.download = 'notes.txt';
        a.href = URL.createObjectURL(new Blob(['конспект урока'], {type: 'text/plain'}));
        a.setAttribute('style', %s); a.textContent = 'blob'; document.body.appendChild(a); return null;"""
                     % json.dumps(drive._COVER))
    time.sleep(0.3)
    drive.click_center(run, win)
    wait_file(folder, "notes.txt", "конспект урока".encode(), "the blob")
    expected.add("notes.txt")

    # A download link to a PDF: the policy hands PDFs to the system, so it is not saved.
    before = len(run.opened_urls())
    click_link(run, win, ORIGIN + "/files/guide.pdf", "guide.pdf")
    drive.wait_opened_once(run, ORIGIN + "/files/guide.pdf", before)
    assert sorted(os.listdir(folder)) == sorted(expected), os.listdir(folder)
    assert len(app.windows(visible=True)) >= 1 and app.alive()


@scenario(wm=True, timeout=180)
def a_dangling_link_in_the_download_folder_is_a_taken_name(run):
    # A link that points nowhere holds its name: the download gets another
    # name, nothing is written through the link, and the window still answers.
    folder = downloads_folder(run)
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(run.env["HOME"], "nowhere", "trap.txt")
    os.symlink(target, os.path.join(folder, "trap.txt"))
    body = b"trap " + os.urandom(32)
    run.service.files["/files/trap.txt"] = (
        body, "application/octet-stream", [("Content-Disposition", 'attachment; filename="trap.txt"')])
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    click_link(run, win, ORIGIN + "/files/trap.txt")
    wait_file(folder, "trap (1).txt", body, "the download beside the dangling link")
    drive.assert_page_kept(run, page, settle=0.3)
    assert os.path.islink(os.path.join(folder, "trap.txt")) and not os.path.exists(target)
    assert sorted(os.listdir(folder)) == ["trap (1).txt", "trap.txt"], os.listdir(folder)
    assert app.alive()


FRAME_ASKS = b"""<!doctype html><meta charset="utf-8"><script>
Notification.requestPermission().then(function (answer) {
  navigator.sendBeacon('/__report', JSON.stringify({kind: 'frame-permission', href: location.href,
                                                     data: {notifications: Notification.permission, answer: answer}}));
});
</script>"""

def to_payment_provider(run, win):
    """A payment begins: the service's link leads to the provider's page."""
    run.service.redirects["/pay"] = PAYMENT + "/Merchant/Index.aspx?inv=42"
    page = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/pay")
    drive.click_center(run, win)
    drive.wait_new_page(run, page["pid"], PAYMENT + "/Merchant/Index.aspx?inv=42", timeout=20)


ASK_NOTIFICATIONS = """return Notification.requestPermission().then(function (answer) {
    return [Notification.permission, answer]; });"""


@scenario(wm=True, timeout=180)
def permissions_by_origin(run):
    run.service.files["/frame/asks"] = (FRAME_ASKS, "text/html; charset=utf-8", ())
    app, win = run.start_to_dashboard()
    # The service: notifications granted before it asks, and without a question.
    assert run.service.eval("return Notification.permission;") == "granted"
    # Location and the like: denied, no question.
    run.service.eval("window.__geo = null; navigator.geolocation.getCurrentPosition(function () { window.__geo = 'ok'; },"
                     " function (e) { window.__geo = e.code; }); return null;")
    wait_for(lambda: run.service.eval("return window.__geo;") is not None, 10, "the location answer")
    assert run.service.eval("return window.__geo;") == 1, "location was not denied"

    # A foreign frame on a service page is not granted what the service is.
    mark = run.service.mark()
    run.service.eval("var f = document.createElement('iframe'); f.src = 'https://%s/frame/asks';"
                     " document.body.appendChild(f); return null;" % BANK_HOST)
    reports = run.service.wait(lambda: run.service.reports_since(mark, "frame-permission"), 10,
                               "the foreign frame's notification answer")
    assert reports[0]["data"]["answer"] == "denied" and reports[0]["data"]["notifications"] != "granted", reports
    assert len(app.windows(visible=True)) == 1, "a question was shown"

    # The payment provider's pages stay in the window during a payment, but
    # get nothing of the service's: asked, they are denied without a question.
    to_payment_provider(run, win)
    asked = run.service.eval(ASK_NOTIFICATIONS, timeout=20)
    assert asked[1] == "denied" and asked[0] != "granted", asked
    assert len(app.windows(visible=True)) == 1, "a question was shown"


CAMERA = """window.__camera = null;
    navigator.mediaDevices.getUserMedia({video: true}).then(
        function (s) { window.__camera = 'granted ' + s.getVideoTracks().length; },
        function (e) { window.__camera = e.name; });
    return null;"""


def ask_camera(run):
    run.service.eval(CAMERA)


def camera_answer(run, what):
    return wait_for(lambda: run.service.eval("return window.__camera;"), 20, what)


FRAME_CAMERA = b"""<!doctype html><meta charset="utf-8"><script>
function report(answer) {
  navigator.sendBeacon('/__report', JSON.stringify({kind: 'frame-camera', href: location.href, data: {answer: answer}}));
}
navigator.mediaDevices.getUserMedia({video: true}).then(
  function (s) { report('granted ' + s.getVideoTracks().length); }, function (e) { report(e.name); });
</script>"""


@scenario(wm=True, timeout=180)
def camera_is_asked_for_on_the_service_only(run):
    run.service.files["/frame/camera"] = (FRAME_CAMERA, "text/html; charset=utf-8", ())
    # The engine's stand-in devices (Xvfb has none), through a test-only switch.
    app, win = run.start_to_dashboard(env=dict(run.env, KELVOR_TEST_MOCK_CAPTURE_DEVICES="1"))
    # A frame of another site that the page lets use the camera: denied, with no question.
    shown = app.windows(visible=True)
    mark = run.service.mark()
    run.service.eval("var f = document.createElement('iframe'); f.allow = 'camera';"
                     " f.src = 'https://%s/frame/camera'; document.body.appendChild(f); return null;" % BANK_HOST)
    reports = run.service.wait(lambda: run.service.reports_since(mark, "frame-camera"), 20,
                               "the foreign frame's camera answer")
    assert reports[0]["data"]["answer"] == "NotAllowedError", reports
    assert app.windows(visible=True) == shown, "a question was shown for the foreign frame"
    for answer, expected in (("Запретить", "NotAllowedError"), ("Разрешить", "granted 1")):
        # A new page each time: the engine keeps a page's answer while it lives.
        page = drive.page_now(run)
        run.service.eval("setTimeout(function () { location.reload(); }, 0); return null;")
        drive.wait_new_page(run, page["pid"], timeout=20)
        shown = app.windows(visible=True)
        ask_camera(run)
        question = wait_for(lambda: [w for w in app.windows(visible=True) if w not in shown], 20, "the camera question")
        assert run.x.title(question[0]) == "Доступ к устройствам"
        run.shot("camera-question")
        # "Запретить" is the default; Tab moves to "Разрешить".
        run.x.key(question[0], *(["Tab", "Return"] if answer == "Разрешить" else ["Return"]))
        assert camera_answer(run, "the page's camera after %s" % answer) == expected

    # The payment provider's page: denied without a question.
    to_payment_provider(run, win)
    shown = app.windows(visible=True)
    ask_camera(run)
    assert camera_answer(run, "the provider's camera answer") == "NotAllowedError"
    assert app.windows(visible=True) == shown, "a question was shown on the provider's page"


SELECTION = """var s = getSelection(); if (!s.rangeCount) return null;
    var r = s.getRangeAt(0); return [s.toString(), r.startContainer.parentNode.id];"""


@scenario(wm=True, timeout=180)
def find_bar_and_print(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    drive._render(run, """document.body.textContent = '';
        ['one', 'two', 'three'].forEach(function (id) {
          var p = document.createElement('p'); p.id = id; p.textContent = id + ': lesson'; document.body.appendChild(p); });""")
    # The page is slow to take the Ctrl that Ctrl+F begins with, so the bar has
    # the keyboard before the engine hears back about that key.
    run.service.eval("""addEventListener('keydown', function (e) {
          if (e.key === 'Control') { var t = Date.now(); while (Date.now() - t < 400); } }); return null;""")
    run.x.key(win, "ctrl+f")
    time.sleep(0.5)
    run.x.run("xdotool", "type", "--delay", "60", "lesson")
    wait_for(lambda: run.service.eval(SELECTION) == ["lesson", "one"], 10, "the first match selected")
    run.shot("find-bar")
    run.x.run("xdotool", "key", "Return")
    wait_for(lambda: run.service.eval(SELECTION) == ["lesson", "two"], 10, "the next match")
    run.x.run("xdotool", "key", "shift+Return")
    wait_for(lambda: run.service.eval(SELECTION) == ["lesson", "one"], 10, "the previous match")
    run.x.run("xdotool", "key", "Escape")
    time.sleep(0.5)
    # Escape closed the bar: typing goes to the page again, not into the search.
    run.service.eval("window.__keys = ''; addEventListener('keydown', function (e) { window.__keys += e.key; }); return null;")
    run.x.run("xdotool", "type", "--delay", "60", "ab")
    wait_for(lambda: run.service.eval("return window.__keys;") == "ab", 10, "keys reaching the page after Escape")

    # Ctrl+P: the system's print dialog, over the window; Escape closes it.
    before = app.windows(visible=True)
    run.x.key(win, "ctrl+p")
    dialog = wait_for(lambda: [w for w in app.windows(visible=True) if w not in before], 15, "the print dialog")
    run.shot("print-dialog")
    run.x.key(dialog[0], "Escape")
    wait_for(lambda: not [w for w in app.windows(visible=True) if w not in before], 10, "the print dialog to close")
    drive.assert_page_kept(run, page, settle=0.3)


def open_files_with_recorder(run, mime_types):
    """The stand-in opener also takes these file types (and folders), as the
    desktop's default application would."""
    path = os.path.join(run.env["XDG_CONFIG_HOME"], "mimeapps.list")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    lines = "".join("%s=kelvor-e2e-recorder.desktop\n" % m for m in mime_types)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace("[Default Applications]\n", "[Default Applications]\n" + lines, 1))


COVER_RGB = (0xdd, 0xe6, 0xf0)   # the background of drive._COVER


def notice(run, win):
    """The download notice in the window's pixels: its background colour and
    the centres of its buttons' labels, left to right (the close mark at the
    right edge is not among them)."""
    w, h, rows = run.x.grab(win)
    bar = tuple(rows[5][15:18])

    def colour(y):
        return tuple(rows[y][15:18])
    ys = [y for y in range(10, min(h, 200)) if colour(y) not in (bar, COVER_RGB)
          and sum(colour(y)) > 3 * 150 and abs(colour(y)[0] - bar[0]) + abs(colour(y)[2] - bar[2]) > 12]
    if not ys:
        return None, []
    y0, y1 = ys[0], ys[-1]
    cols = [x for x in range(w // 2, w - 50) if any(sum(r[x * 3:x * 3 + 3]) < menu.DARK for r in rows[y0:y1 + 1])]
    return colour((y0 + y1) // 2), [(x, (y0 + y1) // 2) for x in menu._clusters(cols, 20)]


def press_button(run, win, index, count):
    """Clicks button number index of the notice's count buttons."""
    _, buttons = wait_for(lambda: (lambda n: n if len(n[1]) == count else None)(notice(run, win)), 10,
                          "the notice's %d buttons" % count)
    run.x.focus(win)
    run.x.click(win, *buttons[index])


@scenario(wm=True, timeout=240)
def download_notice_context_menu_and_failures(run):
    folder = downloads_folder(run)
    open_files_with_recorder(run, [DOCX, "inode/directory"])
    homework = b"PK\x03\x04 homework " + os.urandom(64)
    run.service.files["/files/homework.docx"] = (homework, DOCX, ())
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)

    # The context menu's "Download Linked File" passes the policy as a click
    # on the link would: kept files are saved, a PDF goes to the system.
    for href, saved in ((ORIGIN + "/files/homework.docx", "homework.docx"), (ORIGIN + "/files/guide.pdf", None)):
        before = len(run.opened_urls())
        drive.show_link(run, href)
        shown = app.windows(visible=True)
        info = run.x.info(win)
        run.x.focus(win)
        run.x.click(win, info["width"] // 2, info["height"] * 2 // 3, button=3)
        wait_for(lambda: [w for w in app.windows(visible=True) if w not in shown], 10, "the context menu")
        run.shot("context-menu")
        # Open Link, Download Linked File, Copy Link Address: the second.
        run.x.run("xdotool", "key", "--delay", "150", "Down", "Down", "Return")
        if saved:
            wait_file(folder, saved, homework, "the linked file")
        else:
            drive.wait_opened_once(run, href, before)
        drive.assert_page_kept(run, page, settle=0.3)
    assert os.listdir(folder) == ["homework.docx"], os.listdir(folder)

    # The notice's buttons hand the file and its folder to the system.
    path = os.path.join(folder, "homework.docx")
    run.shot("download-done")
    before = len(run.opened_urls())
    press_button(run, win, 0, 2)   # "Открыть"
    drive.wait_opened_once(run, path, before)   # a local file goes as its path
    press_button(run, win, 1, 2)   # "Показать в папке"
    drive.wait_opened_once(run, folder, before + 1)

    # A failed download says why (see the screenshot; the texts are the
    # engine policy's table) and leaves no part of the file behind: here the
    # download folder cannot be made, a file stands where its parent would be.
    run.x.run("wmctrl", "-i", "-c", hex(win))
    assert app.wait_exit(15) == 0
    with open(os.path.join(run.env["HOME"], "blocked"), "w") as f:
        f.write("not a folder")
    with open(os.path.join(run.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/blocked/Загрузки"\n')
    app, win = run.start_to_dashboard()
    mark = run.service.mark()
    click_link(run, win, ORIGIN + "/files/homework.docx")
    run.service.wait(lambda: drive.requests_for(run, mark, path="/files/homework.docx"), 20, "the download's request")
    wait_for(lambda: notice(run, win)[0] is not None, 20, "the download notice")
    time.sleep(1.5)
    run.shot("download-failed")
    with open(os.path.join(run.env["HOME"], "blocked")) as f:
        assert f.read() == "not a folder"
    left = [os.path.join(d, n) for d, _, names in os.walk(run.env["HOME"]) for n in names if n.startswith("homework")]
    assert left == [os.path.join(folder, "homework.docx")], left
