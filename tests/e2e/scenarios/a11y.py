"""The shell as a screen reader and a keyboard meet it: what the
accessibility bus says of the start page, the offline banner, the page's
focus and the shell's own windows, and where F6, Shift+F6 and Escape go."""

from kelvor_e2e import a11y, menu
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import ORIGIN, scenario
from scenarios.download_notices import CONSENT_TITLE, serve
from scenarios.menu import HELP
from scenarios.parity import downloads_folder, wait_file

OFFLINE = "Нет подключения к интернету"
BANNER = ("Нет подключения к интернету. Ответы, не отправленные на сервер, могут не сохраниться — "
          "восстановите соединение.")


def retry_focused(run, app):
    return [n for n, _ in a11y.focused_widgets(a11y.tree(run, app))] == [] and \
        a11y.find(a11y.tree(run, app), role="push button", name="Повторить", states=["focused"])


@scenario(wm=True, timeout=200)
def start_page_is_read_out_and_keeps_the_keyboard(run):
    run.service.dropping = True   # every probe fails
    app = run.start_app(env=run.a11y_env())
    win = app.main_window(30)
    watch = a11y.Watch(run, app)
    a11y.wait_node(run, app, "the retry button", 30, role="push button", name="Повторить", states=["showing"])
    run.x.key(win, "Tab")
    wait_for(lambda: retry_focused(run, app), 10, "the keyboard on «Повторить»", interval=0.5)
    # Each retry the learner asks for is told as it fails (a refused probe
    # fails before its start can be told), and the keyboard stays on the button.
    for attempt in range(2):
        since = len(watch.events())
        run.x.key(win, "Return")
        wait_for(lambda: len(watch.announced(OFFLINE)) > len(
            [e for e in watch.announced(OFFLINE) if e in watch.events()[:since]]), 20,
                 "retry %d told as it fails" % attempt, interval=0.3)
        wait_for(lambda: retry_focused(run, app), 10, "the keyboard on «Повторить» after retry %d" % attempt,
                 interval=0.5)
    # The system goes offline: the banner's message is its text, and it is told as it comes.
    run.set_online(False)
    watch.wait_announced(BANNER, 20)
    # A node of its own in the banner's region, which a reader lands on line by line.
    banner = a11y.find(a11y.tree(run, app), role="status bar")
    assert banner and any(BANNER == n["text"].strip() or BANNER == n["name"]
                          for n, _ in a11y.nodes(banner[0]) if n is not banner[0]), banner
    run.shot("offline-banner")
    watch.stop()


@scenario(wm=True, timeout=200)
def focus_is_in_the_document_and_the_shell_is_named(run):
    app, win = run.start_to_dashboard(env=run.a11y_env())
    root = wait_for(lambda: (lambda t: t if a11y.focused_document(t) else None)(a11y.tree(run, app)), 20,
                    "the dashboard's document focused at start", interval=0.5)
    assert root["name"] == "Kelvor", root["name"]
    assert a11y.focused_widgets(root) == [], a11y.focused_widgets(root)
    # The About dialog by its title; the document has the keyboard again once it closes.
    menu.choose(run, app, win, HELP, 4)
    about = wait_for(lambda: run.windows_titled(app, "About Kelvor"), 10, "the About dialog")
    a11y.wait_node(run, app, "the About dialog named by its title", 10, role="alert", name="About Kelvor")
    run.x.key(about[0], "Escape")
    a11y.wait_document_focused(run, app, "the document focused after About")
    # The find bar's buttons, in Russian.
    run.x.key(win, "ctrl+f")
    for name in ("Предыдущее совпадение", "Следующее совпадение", "Закрыть"):
        a11y.wait_node(run, app, "the find bar's %s" % name, 10, role="push button", name=name, states=["showing"])
    run.shot("find-bar")
    run.x.key(win, "Escape")
    a11y.wait_document_focused(run, app, "the document focused after the find bar")


def start_download(run, name):
    run.service.eval("""var a = document.createElement('a'); a.download = ''; a.href = '/files/%s';
        document.body.appendChild(a); a.click(); return null;""" % name)


@scenario(wm=True, timeout=240)
def notices_and_questions_by_keyboard(run):
    folder = downloads_folder(run)
    for name in ("one.txt", "two.txt", "three.txt"):
        serve(run, "/files/" + name, b"lesson\n", "text/plain")
    app, win = run.start_to_dashboard(env=run.a11y_env())
    start_download(run, "one.txt")
    wait_file(folder, "one.txt", b"lesson\n", "one.txt")
    notice = a11y.wait_node(run, app, "the notice named by its text", 20, role="info bar",
                            name="Загружен файл «one.txt»")
    assert a11y.find(notice, role="push button", name="Закрыть"), notice
    a11y.wait_document_focused(run, app, "the document focused")

    def widget_path():
        found = a11y.focused_widgets(a11y.tree(run, app))
        return found and found[0]

    # F6 from the page: the menu bar, the notice, the page again; Shift+F6 back.
    run.x.key(win, "F6")
    wait_for(lambda: a11y.find(a11y.tree(run, app), role="menu", name="Правка", states=["selected"]), 10,
             "the menu bar to take the keyboard", interval=0.5)
    run.shot("f6-menu-bar")
    run.x.key(win, "F6")
    in_notice = wait_for(lambda: (lambda p: p if p and any(a["role"] == "info bar" for a in p[1]) else None)(
        widget_path()), 10, "the notice to take the keyboard", interval=0.5)
    assert not a11y.find(a11y.tree(run, app), role="menu", name="Правка", states=["selected"])
    run.shot("f6-notice")
    run.x.key(win, "F6")
    a11y.wait_document_focused(run, app, "the page to take the keyboard back")
    run.x.key(win, "shift+F6")
    wait_for(lambda: (lambda p: p and p[0] == in_notice[0])(widget_path()), 10, "Shift+F6 back to the notice",
             interval=0.5)
    # Escape closes the notice, and the page has the keyboard.
    run.x.key(win, "Escape")
    wait_for(lambda: not a11y.find(a11y.tree(run, app), role="info bar", name="Загружен файл «one.txt»"), 10,
             "the notice to close on Escape", interval=0.5)
    a11y.wait_document_focused(run, app, "the document focused after the notice")

    # A question is named by its own title, not the toolkit's word for a question.
    start_download(run, "two.txt")
    start_download(run, "three.txt")
    question = wait_for(lambda: run.windows_titled(app, CONSENT_TITLE), 20, "the question about several files")
    a11y.wait_node(run, app, "the question named by its title", 10, role="alert", name=CONSENT_TITLE)
    run.x.key(question[0], "Escape")
    wait_for(lambda: not run.windows_titled(app, CONSENT_TITLE), 10, "the question to close on Escape")
    a11y.wait_document_focused(run, app, "the document focused after the question")
