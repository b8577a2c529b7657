"""What the shell puts into every top-level page: the start-origin global, the
desktop marker, new-tab links kept in the window, the offline banner."""

import json
import time

from kelvor_e2e import drive
from kelvor_e2e.run import ORIGIN, scenario
from kelvor_e2e.sandbox import BANK_HOST

BANNER_TEXT = ("Нет подключения к интернету. Ответы, не отправленные на сервер, могут не сохраниться — "
               "восстановите соединение.")


@scenario()
def start_origin_and_marker_in_pages_not_frames(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    assert page["startOrigin"] == ORIGIN, page
    # Set once the document is parsed, not while it is.
    assert page["shellAtParse"] is None and page["shell"] == "desktop", page

    mark = run.service.mark()
    run.service.eval("""
        function add(attrs) { var f = document.createElement('iframe');
          for (var k in attrs) f.setAttribute(k, attrs[k]); document.body.appendChild(f); }
        add({src: 'https://%s/frame/foreign'});
        add({src: '/frame/same-origin'});
        add({srcdoc: '<script>' + %s + '<' + '/script><p>srcdoc</p>'});
        add({src: 'about:blank'});
        return null;""" % (BANK_HOST, json.dumps(
        "addEventListener('load', function(){ setTimeout(function(){ navigator.sendBeacon('/__report', JSON.stringify("
        "{kind:'frame', href:'srcdoc', data:{startOrigin: window.__KELVOR_START_ORIGIN__ === undefined ? '<undefined>' :"
        " String(window.__KELVOR_START_ORIGIN__), shell: document.documentElement.dataset.shell || null}}))}, 300)})")))
    frames = run.service.wait(lambda: len(run.service.reports_since(mark, "frame")) >= 3 and
                              run.service.reports_since(mark, "frame"), 10, "reports of three frames")
    for f in frames:
        assert f["data"] == {"startOrigin": "<undefined>", "shell": None}, f
    blank = run.service.eval("""var f = document.querySelectorAll('iframe')[3];
        return [f.contentWindow.location.href, f.contentWindow.__KELVOR_START_ORIGIN__ === undefined,
                f.contentDocument.documentElement.dataset.shell || null];""")
    assert blank == ["about:blank", True, None], blank
    drive.assert_page_kept(run, page, settle=0.5)
    assert run.opened_urls() == []

    # The next service page, reached by a real click, has them too.
    drive.show_link(run, ORIGIN + "/library")
    drive.click_center(run, win)
    lib = drive.wait_new_page(run, page["pid"], ORIGIN + "/library")
    assert (lib["startOrigin"], lib["shell"]) == (ORIGIN, "desktop"), lib


@scenario()
def blank_target_link_stays_in_window(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/pricing?from=blank#top", target="_blank")
    drive.click_center(run, win)   # lands on the span inside the link
    new = drive.wait_new_page(run, page["pid"], ORIGIN + "/pricing?from=blank#top")
    assert new["historyLength"] == 2, "a same-window navigation adds a history entry: %s" % new
    assert run.opened_urls() == []
    assert len(app.windows(visible=True)) == 1, app.windows(visible=True)


@scenario()
def offline_banner_once_per_spell(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    assert not page["banner"] and page["online"]
    mark = run.service.mark()
    for spell in (1, 2):
        run.set_online(False)
        run.service.wait_page(lambda p: p["banner"] and not p["online"], 10, "the offline banner (spell %d)" % spell)
        time.sleep(2.5)
        now = run.service.wait_page(what="the page")
        if spell == 1:
            run.shot("offline-banner")
            # Reports travel as beacons, beside the polls: waited for, not assumed.
            added = run.service.wait(lambda: run.service.reports_since(mark, "banner-added"), 10,
                                     "the report of the added banner")
            assert added[0]["data"]["text"] == BANNER_TEXT + "Обновить", added
            style = run.service.eval("""var b = document.body.firstElementChild, s = b.style, btn = b.querySelector('button');
                return [s.position, s.top, s.zIndex, btn.type, btn.className, btn.style.minHeight];""")
            assert style == ["sticky", "0px", "2147483647", "button", "ds-btn ds-btn-primary", "44px"], style
        assert now["pid"] == page["pid"] and now["bannersAdded"] == spell, now
        run.set_online(True)
        run.service.wait_page(lambda p: not p["banner"] and p["online"], 10, "the banner to go (spell %d)" % spell)
    run.service.wait(lambda: len(run.service.reports_since(mark, "banner-removed")) >= 2, 10,
                     "the reports of two removed banners")
    assert len(run.service.reports_since(mark, "banner-removed")) == 2

    # A page loaded while offline has its banner from the start; its button reloads.
    run.set_online(False)
    run.service.wait_page(lambda p: p["banner"], 10, "the banner")
    mark = run.service.mark()
    run.service.eval("location.href = '/plan'; return null;")
    plan = run.service.wait_page(lambda p: p["href"] == ORIGIN + "/plan", 20, "/plan")
    loaded = run.service.wait(
        lambda: [r for r in run.service.reports_since(mark, "loaded") if r["pid"] == plan["pid"]], 10,
        "the load report of /plan")
    assert loaded[0]["data"]["banner"], "no banner once the offline page was parsed: %s" % loaded
    run.service.eval("document.body.firstElementChild.querySelector('button').click(); return null;")
    drive.wait_new_page(run, plan["pid"], ORIGIN + "/plan")
    run.set_online(True)
