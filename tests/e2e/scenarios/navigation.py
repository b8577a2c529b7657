"""The navigation policy on real clicks: what stays in the window, what goes to
the system opener, what is dropped, the payment flow, frames, and that nothing
the shell does not keep is ever requested."""


from kelvor_e2e import drive
from kelvor_e2e.run import ORIGIN, scenario
from kelvor_e2e.sandbox import BANK_HOST

AUTH = "https://auth.robokassa.ru"
BANK = "https://" + BANK_HOST


def _to_opener(run, win, url, show=drive.show_link, **kw):
    """Clicks a control for url; the opener gets exactly url, the page stays,
    and no request for it reaches the stand-in."""
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    show(run, url, **kw)
    drive.click_center(run, win)
    drive.wait_opened_once(run, url, before)
    drive.assert_page_kept(run, page, settle=1.0)
    leaked = drive.requests_for(run, mark)
    assert not leaked, "requests reached the network for %s: %s" % (url, [(r["host"], r["path"]) for r in leaked])


def _nothing(run, win, url, show=drive.show_link, **kw):
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    show(run, url, **kw)
    drive.click_center(run, win)
    drive.assert_page_kept(run, page, settle=2.0)
    assert run.opened_urls()[before:] == [], "the opener got %s for %s" % (run.opened_urls()[before:], url)
    leaked = drive.requests_for(run, mark)
    assert not leaked, "requests for %s: %s" % (url, [(r["host"], r["path"]) for r in leaked])


def _stays(run, win, url, show=drive.show_link, **kw):
    page = drive.page_now(run)
    before = len(run.opened_urls())
    show(run, url, **kw)
    drive.click_center(run, win)
    new = drive.wait_new_page(run, page["pid"])
    assert new["href"] == url, "the window shows %s, expected %s" % (new["href"], url)
    assert run.opened_urls()[before:] == []
    return new


@scenario()
def links_to_the_system_opener(run):
    app, win = run.start_to_dashboard()
    for url in ("mailto:support@kelvor.ru?subject=%D0%92%D0%BE%D0%BF%D1%80%D0%BE%D1%81",
                "tel:+74950000000",
                "tg://resolve?domain=kelvor_support_bot",
                ORIGIN + "/files/Report.PDF?v=2&x=1#page=3",
                BANK + "/promo",
                "http://kelvor.ru/plain-http"):
        _to_opener(run, win, url)
    # A new-tab link to an outside site goes the same way.
    _to_opener(run, win, BANK + "/blank-target", target="_blank")
    assert len(app.windows(visible=True)) == 1


@scenario()
def refused_urls_do_nothing(run):
    app, win = run.start_to_dashboard()
    failures = []
    for url in ("https://user:secret@kelvor.ru/with-credentials", "https://user@kelvor.ru/with-user",
                "file:///etc/hosts", "kelvor://elsewhere/index.html", "data:text/html,<h1>data</h1>",
                "blob:https://kelvor.ru/0b5e6a2c-0000-4000-8000-000000000000", "ws://kelvor.ru/socket",
                "about:blank"):
        try:
            _nothing(run, win, url)
        except AssertionError as e:
            failures.append("%s: %s" % (url, e))
            # Back to a page of ours for the next case, if the window left it.
            if not run.service.current_page():
                run.x.key(win, "alt+Left")
                try:
                    drive.page_now(run)
                except AssertionError:
                    break
    assert not failures, "refused URLs were not ignored:\n" + "\n".join(failures)
    assert len(app.windows(visible=True)) == 1


@scenario()
def window_open_never_opens_a_window(run):
    app, win = run.start_to_dashboard()
    _stays(run, win, ORIGIN + "/pricing", show=drive.show_open_button)
    _to_opener(run, win, "mailto:pay@kelvor.ru", show=drive.show_open_button)
    _to_opener(run, win, BANK + "/popup", show=drive.show_open_button)
    _nothing(run, win, "about:blank", show=drive.show_open_button)
    assert len(app.windows(visible=True)) == 1, app.windows(visible=True)


@scenario()
def payment_flow(run):
    run.service.redirects["/return"] = ORIGIN + "/payment/result?inv=42"   # the bank sends the user back
    run.service.redirects["/pay"] = AUTH + "/Merchant/Index.aspx?inv=42"    # the service starts the payment
    app, win = run.start_to_dashboard()
    # Before any payment the bank is an outside site.
    _to_opener(run, win, BANK + "/3ds?step=0")
    # Through a 302 of the service to the provider: the flag is set.
    page = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/pay")
    drive.click_center(run, win)
    auth = drive.wait_new_page(run, page["pid"], AUTH + "/Merchant/Index.aspx?inv=42")
    # The bank's page now stays in the window.
    _stays(run, win, BANK + "/3ds?step=1")
    _stays(run, win, BANK + "/3ds?step=2")
    # The bank redirects back to the service: the flag is cleared...
    page = drive.page_now(run)
    drive.show_link(run, BANK + "/return")
    drive.click_center(run, win)
    drive.wait_new_page(run, page["pid"], ORIGIN + "/payment/result?inv=42")
    # ...so the bank goes out again.
    _to_opener(run, win, BANK + "/3ds?step=3")
    # The provider's own PDF goes out and does not start a payment.
    _to_opener(run, win, AUTH + "/receipt.pdf")
    _to_opener(run, win, BANK + "/3ds?step=4")
    assert auth["startOrigin"] == ORIGIN


@scenario()
def frames_load_in_place(run):
    app, win = run.start_to_dashboard()
    page = drive.page_now(run)
    mark = run.service.mark()
    run.service.eval("""
        function add(attrs) { var f = document.createElement('iframe');
          for (var k in attrs) f.setAttribute(k, attrs[k]); document.body.appendChild(f); }
        add({src: '%s/widget'});
        add({src: '%s/Merchant/Widget'});
        add({src: 'about:blank'});
        add({srcdoc: '<p>srcdoc frame</p>'});
        return null;""" % (BANK, AUTH))
    run.service.wait(lambda: {(r["host"], r["path"]) for r in drive.requests_for(run, mark)}
                     >= {(BANK_HOST, "/widget"), ("auth.robokassa.ru", "/Merchant/Widget")},
                     10, "both frames to load")
    frames = run.service.wait(lambda: len(run.service.reports_since(mark, "frame")) >= 2, 10, "frame reports")
    loaded = run.service.eval("""return Array.prototype.map.call(document.querySelectorAll('iframe'),
        function (f) { try { return f.contentDocument.body.textContent; } catch (e) { return 'cross-origin'; } });""")
    assert loaded == ["cross-origin", "cross-origin", "", "srcdoc frame"], loaded
    run.shot("frames")
    drive.assert_page_kept(run, page, settle=1.0)
    assert run.opened_urls() == [], run.opened_urls()
    # The provider's frame did not start a payment: the bank still goes out at top level.
    _to_opener(run, win, BANK + "/widget")
    assert frames


@scenario()
def refused_navigations_send_nothing(run):
    app, win = run.start_to_dashboard()
    # Form posts to places the window does not keep: no body ever leaves.
    _to_opener(run, win, BANK + "/collect", show=drive.show_form, fields={"card": "4111111111111111"})
    _to_opener(run, win, "http://kelvor.ru/form", show=drive.show_form, fields={"answer": "42"})
    # A service redirect to an outside site: the target goes to the opener, unrequested.
    page = drive.page_now(run)
    before, mark = len(run.opened_urls()), run.service.mark()
    drive.show_link(run, ORIGIN + "/redirect?to=" + BANK + "/after-redirect")
    drive.click_center(run, win)
    drive.wait_opened_once(run, BANK + "/after-redirect", before)
    drive.assert_page_kept(run, page, settle=1.5)
    hits = [(r["host"], r["path"]) for r in drive.requests_for(run, mark)]
    assert hits == [("kelvor.ru", "/redirect")], hits
    # And a service form post stays and is sent.
    mark = run.service.mark()
    _stays(run, win, ORIGIN + "/submit", show=drive.show_form, fields={"answer": "42"})
    posts = [r for r in drive.requests_for(run, mark, path="/submit") if r["method"] == "POST"]
    assert posts and posts[0]["body"] == "answer=42", posts
    assert len(app.windows(visible=True)) == 1
