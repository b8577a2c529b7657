"""Ways around the navigation policy that a page might try: history steps,
redirects that leave https or end on a refused scheme, about:srcdoc at top
level, tricks from a foreign frame, and the local asset host's other form.
Whatever the policy does not keep never shows and is never requested."""

import json
import time
import urllib.parse

from kelvor_e2e import drive
from kelvor_e2e.run import DASHBOARD, ORIGIN, scenario
from kelvor_e2e.sandbox import BANK_HOST
from kelvor_e2e.service import LoopbackListener
from scenarios.navigation import AUTH, BANK, _nothing, _stays, _to_opener

BANK_HTTP = "http://" + BANK_HOST
PAY = AUTH + "/Merchant/Index.aspx?inv=42"


def _no_requests(run, mark, what):
    hits = [(r["scheme"], r["host"], r["path"]) for r in drive.requests_for(run, mark)]
    assert not hits, "requests reached the network for %s: %s" % (what, hits)


def _eval_nothing(run, js, what, settle=2.0):
    """Runs js in the page; the page, its history and the opener stay as they were."""
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    run.service.eval(js + "; return null;")
    now = drive.assert_page_kept(run, page, settle=settle)
    assert now["historyLength"] == page["historyLength"], "%s added a history entry" % what
    assert run.opened_urls()[before:] == [], "the opener got %s for %s" % (run.opened_urls()[before:], what)
    _no_requests(run, mark, what)


def _start_payment(run, win):
    """Dashboard -> provider (through the service's 302) -> the bank's page."""
    run.service.redirects["/pay"] = PAY
    page = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/pay")
    drive.click_center(run, win)
    drive.wait_new_page(run, page["pid"], PAY)
    return _stays(run, win, BANK + "/3ds?step=1")


def _full_page_frame(run, src):
    """A frame over the whole page, so that a click at the window's centre is a
    click inside it."""
    run.service.eval("""
        var f = document.createElement('iframe'); f.src = %s;
        f.setAttribute('style', 'position:fixed;left:0;top:0;width:100vw;height:100vh;border:0;z-index:2147483647');
        document.body.appendChild(f);
        return new Promise(function (ok) { f.onload = function () { ok(null); }; });""" % json.dumps(src))


def _frame_page(body_js):
    """A foreign page for a frame: one button over all of it whose click runs body_js."""
    return ("<!doctype html><meta charset=utf-8><title>frame</title><body style='margin:0'>"
            "<button style='position:fixed;inset:0;width:100vw;height:100vh;font:20px sans-serif' "
            "onclick='%s'>frame button</button>" % body_js.replace("'", "&#39;"))


def _redirect_to(run, win, target):
    """A click on a service link that answers with a 302 to target."""
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    drive.show_link(run, ORIGIN + "/redirect?to=" + target)
    drive.click_center(run, win)
    drive.wait_request(run, mark, "/redirect")
    return page, before, mark


def _assert_redirect_left_no_trace(run, page, before, mark):
    """The same page instance, its history, the opener and the network as before the click."""
    now = drive.assert_page_kept(run, page, settle=2.0)
    assert now["historyLength"] == page["historyLength"], "history %d -> %d" % (
        page["historyLength"], now["historyLength"])
    assert run.opened_urls()[before:] == [], run.opened_urls()[before:]
    hits = [(r["scheme"], r["host"], r["path"]) for r in drive.requests_for(run, mark)]
    assert hits == [("https", "kelvor.ru", "/redirect")], hits


@scenario()
def other_local_asset_form_is_refused_unrequested(run):
    """The bundle is served at kelvor://localhost here: its host name under
    http or https is someone else's server on this machine."""
    listeners = [LoopbackListener(8080), LoopbackListener(8443)]
    app, win = run.start_to_dashboard()

    def unreached(url, show=drive.show_link):
        page = drive.page_now(run)
        before, mark = len(run.opened_urls()), run.service.mark()
        show(run, url)
        drive.click_center(run, win)
        time.sleep(2.0)
        for listener in listeners:
            # The engine may open a connection to a link's host (a TLS hello
            # included) before any policy is asked; no request may follow it.
            sent = [data for data in listener.seen() if data.split(" ")[0] in ("GET", "POST", "HEAD")]
            assert not sent, "%s reached port %d: %s" % (url, listener.port, sent)
        drive.assert_page_kept(run, page, settle=0)
        assert run.opened_urls()[before:] == [], "the opener got %s" % run.opened_urls()[before:]
        return drive.requests_for(run, mark)

    local = "http://kelvor.localhost:8080/"
    for url in (local, "https://kelvor.localhost:8443/index.html", "http://kelvor.localhost/index.html"):
        assert unreached(url) == []
    assert unreached(local, show=drive.show_open_button) == []
    hits = [(r["host"], r["path"]) for r in unreached(ORIGIN + "/redirect?to=" + local)]
    assert hits == [("kelvor.ru", "/redirect")], hits
    assert len(app.windows(visible=True)) == 1


@scenario()
def history_never_brings_a_foreign_page_back(run):
    run.service.redirects["/return"] = ORIGIN + "/payment/result?inv=42"
    for path in ("/dashboard", "/payment/result", "/3ds", "/Merchant/Index.aspx"):
        run.service.cacheable.add(path)   # as a real bank's page may be
    app, win = run.start_to_dashboard()
    bank = _start_payment(run, win)
    # The bank sends the user back to the service: the payment is over.
    drive.show_link(run, BANK + "/return")
    drive.click_center(run, win)
    result = drive.wait_new_page(run, bank["pid"], ORIGIN + "/payment/result?inv=42")
    # Back (the menu's command, the key, or the page's own script) would show
    # the bank's page again: it goes to the opener instead, unrequested.
    for how in ("key", "history.back()", "history.go(-1)"):
        before, mark = len(run.opened_urls()), run.service.mark()
        if how == "key":
            run.x.key(win, "alt+Left")
        else:
            run.service.eval(how + "; return null;")
        drive.wait_opened_once(run, BANK + "/3ds?step=1", before)
        drive.assert_page_kept(run, result, settle=1.5)
        _no_requests(run, mark, how)
    # Back to the dashboard (kept), then two steps forward onto the bank's page.
    run.service.eval("history.go(-3); return null;")
    dash = drive.wait_new_page(run, result["pid"], DASHBOARD)
    before, mark = len(run.opened_urls()), run.service.mark()
    run.service.eval("history.go(2); return null;")
    drive.wait_opened_once(run, BANK + "/3ds?step=1", before)
    drive.assert_page_kept(run, dash, settle=1.5)
    _no_requests(run, mark, "history.go(2)")
    run.shot("after-history")


@scenario()
def going_back_to_the_service_ends_the_payment(run):
    for path in ("/dashboard", "/3ds", "/Merchant/Index.aspx"):
        run.service.cacheable.add(path)
    app, win = run.start_to_dashboard()
    bank = _start_payment(run, win)
    run.service.eval("history.go(-2); return null;")
    drive.wait_new_page(run, bank["pid"], DASHBOARD)
    _to_opener(run, win, BANK + "/3ds?step=9")


@scenario()
def redirects_off_https_send_nothing(run):
    app, win = run.start_to_dashboard()
    run.service.cookies["/dashboard"] = "session=abc; Path=/"
    for target in (BANK_HTTP + "/leak?step=1", "http://kelvor.ru/leak"):
        page = drive.page_now(run)
        before, mark = len(run.opened_urls()), run.service.mark()
        drive.show_link(run, ORIGIN + "/redirect?to=" + target)
        drive.click_center(run, win)
        drive.wait_opened_once(run, target, before)
        drive.assert_page_kept(run, page, settle=1.5)
        hits = [(r["scheme"], r["host"], r["path"]) for r in drive.requests_for(run, mark)]
        assert hits == [("https", "kelvor.ru", "/redirect")], hits
    # A form post answered with a 307 to plain http: its body never travels.
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    drive.show_form(run, ORIGIN + "/redirect307?to=" + BANK_HTTP + "/collect", fields={"card": "4111111111111111"})
    drive.click_center(run, win)
    drive.wait_opened_once(run, BANK_HTTP + "/collect", before)
    drive.assert_page_kept(run, page, settle=1.5)
    hits = [(r["scheme"], r["host"], r["path"]) for r in drive.requests_for(run, mark)]
    assert hits == [("https", "kelvor.ru", "/redirect307")], hits


@scenario()
def srcdoc_is_refused_at_top_level(run):
    app, win = run.start_to_dashboard()
    _nothing(run, win, "about:srcdoc")
    _eval_nothing(run, "location.href = 'about:srcdoc'", "a location assignment")
    # From a click in a foreign frame.
    run.service.bodies["/frame-srcdoc"] = _frame_page("top.location.href = \"about:srcdoc\"")
    page = drive.page_now(run)
    _full_page_frame(run, BANK + "/frame-srcdoc")
    drive.click_center(run, win)
    now = drive.assert_page_kept(run, page, settle=2.0)
    assert now["historyLength"] == page["historyLength"]
    # And from the bank's page during a payment.
    run.service.eval("location.reload(); return null;")
    drive.wait_new_page(run, page["pid"], DASHBOARD)
    _start_payment(run, win)
    _nothing(run, win, "about:srcdoc")


@scenario()
def redirect_to_a_refused_scheme_keeps_the_page(run):
    app, win = run.start_to_dashboard()
    # A scheme the engine would try: stopped before anything changes.
    _assert_redirect_left_no_trace(run, *_redirect_to(run, win, "kelvor-unknown:page"))
    # Schemes the engine turns away itself, after it has emptied the page:
    # the page comes back (loaded again where it was not cached), no error
    # page and no empty document stay.
    for target in ("data:text/html,<h1>data</h1>", "about:srcdoc"):
        page, before, mark = _redirect_to(run, win, target)
        back = drive.wait_new_page(run, page["pid"], page["href"])
        assert run.opened_urls()[before:] == [], run.opened_urls()[before:]
        drive.assert_page_kept(run, back, settle=1.5)
    run.shot("after-refused-redirects")


@scenario(xfail="the engine's UI process kills the web process when that reports a main-frame redirect "
                 "to a file: URL; the page is lost before any hook of the shell is asked")
def redirect_to_file_keeps_the_page(run):
    app, win = run.start_to_dashboard()
    _assert_redirect_left_no_trace(run, *_redirect_to(run, win, "file:///etc/hosts"))


@scenario()
def redirect_to_data_adds_no_history_entry(run):
    """The engine makes an empty document, with an entry of its own, before it
    turns such a redirect away: the page comes back and the entry goes, and
    the history before it still works both ways."""
    app, win = run.start_to_dashboard()
    dash = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/plan")
    drive.click_center(run, win)
    plan = drive.wait_new_page(run, dash["pid"], ORIGIN + "/plan")
    page, before, mark = _redirect_to(run, win, "data:text/html,<h1>data</h1>")
    back = drive.wait_new_page(run, page["pid"], page["href"])
    now = drive.assert_page_kept(run, back, settle=2.0)
    assert now["historyLength"] == plan["historyLength"], "history %d -> %d" % (
        plan["historyLength"], now["historyLength"])
    assert run.opened_urls()[before:] == [], run.opened_urls()[before:]
    run.service.eval("history.back(); return null;")
    dash = drive.wait_new_page(run, now["pid"], DASHBOARD)
    run.service.eval("history.forward(); return null;")
    drive.wait_new_page(run, dash["pid"], ORIGIN + "/plan")
    assert drive.page_now(run)["historyLength"] == plan["historyLength"]


@scenario()
def one_click_in_a_foreign_frame_cannot_unlock_the_window(run):
    app, win = run.start_to_dashboard()
    run.service.bodies["/double-open"] = _frame_page(
        "window.open(\"%s\"); window.open(\"%s/evil?via=open\")" % (PAY, BANK))
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    _full_page_frame(run, BANK + "/double-open")
    drive.click_center(run, win)
    # The provider's page is shown; the foreign one goes to the opener, unrequested.
    drive.wait_new_page(run, page["pid"], PAY)
    assert BANK + "/evil?via=open" in run.opened_urls()[before:], run.opened_urls()[before:]
    assert not drive.requests_for(run, mark, path="/evil"), "the foreign page was requested"
    drive.assert_page_kept(run, drive.page_now(run), settle=1.5)


@scenario()
def kept_post_after_confirmation_keeps_its_body(run):
    """A navigation held for the page's confirmation and then kept arrives as
    it was sent: a post with its body, never a bare GET."""
    app, win = run.start_to_dashboard()
    # A navigation to the bank that never sends its request (another one
    # replaces it at once) leaves the guard expecting that URL.
    page = drive.page_now(run)
    run.service.eval("location.href = %s; setTimeout(function () { location.href = %s; }, 0); return null;" % (
        json.dumps(BANK + "/collect"), json.dumps(DASHBOARD + "?again=1")))
    page = drive.wait_new_page(run, page["pid"], DASHBOARD + "?again=1")
    _start_payment(run, win)
    # During the payment the bank's form posts to its own page.
    mark = run.service.mark()
    _stays(run, win, BANK + "/collect", show=drive.show_form, fields={"card": "4111111111111111"})
    got = [(r["method"], r["body"]) for r in drive.requests_for(run, mark, path="/collect")]
    assert got == [("POST", "card=4111111111111111")], got


@scenario()
def redirect_with_credentials_hands_out_none(run):
    """A service redirect to an address that carries a user name or password.
    The engine follows such a redirect without them; whatever becomes of the
    address, the credentials reach neither the network nor the system opener,
    nothing reaches another host, and the page stays."""
    app, win = run.start_to_dashboard()
    for target in ("https://user:secret@kelvor.ru/with-credentials", "https://user@kelvor.ru/with-user",
                   "https://user:secret@" + BANK_HOST + "/pay", "http://user:secret@kelvor.ru/plain"):
        page, before, mark = _redirect_to(run, win, urllib.parse.quote(target, safe=""))
        now = drive.assert_page_kept(run, page, settle=2.0)
        assert now["historyLength"] == page["historyLength"], "%s added a history entry" % target
        opened = run.opened_urls()[before:]
        assert not [u for u in opened if "user" in u or "secret" in u], "the opener got %s" % opened
        hits = drive.requests_for(run, mark)
        assert {(r["scheme"], r["host"]) for r in hits} == {("https", "kelvor.ru")}, hits
        sent = [(r["path"], h) for r in hits for h in r["headers"] if h[0].lower() == "authorization"]
        assert not sent, "credentials went out for %s: %s" % (target, sent)
