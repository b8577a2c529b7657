"""Driving pages of the stand-in: put a control over the whole page, click it
for real (a user gesture), and see what became of the page."""

import json
import time

from .desktop import wait_for
from .service import AGENT_PATHS

# A control that covers the whole viewport, so a click at the window's centre
# always hits it, whatever the menu bar and the window decorations take.
_COVER = ("position:fixed;left:0;top:0;width:100vw;height:100vh;display:block;margin:0;border:0;"
          "z-index:2147483646;background:#dde6f0;font:24px sans-serif;color:#123")


def _render(run, html_js):
    """Replaces the page body's content and waits until a frame with it has
    been painted (the second animation frame after the change), so that a
    click lands on it however slow the machine."""
    run.service.eval(html_js + """
        return new Promise(function (ok) {
          requestAnimationFrame(function () { requestAnimationFrame(function () { ok(null); }); });
        });
    """, timeout=20)


def show_link(run, href, target=None):
    _render(run, """
        var a = document.createElement('a');
        a.href = %s; %s
        a.setAttribute('style', %s);
        var s = document.createElement('span'); s.textContent = 'link: ' + %s; a.appendChild(s);
        document.body.appendChild(a);
    """ % (json.dumps(href), "a.target = %s;" % json.dumps(target) if target else "",
           json.dumps(_COVER), json.dumps(href)))


def show_open_button(run, url):
    _render(run, """
        var b = document.createElement('button');
        b.textContent = 'window.open ' + %s;
        b.setAttribute('style', %s);
        b.onclick = function () { window.open(%s); };
        document.body.appendChild(b);
    """ % (json.dumps(url), json.dumps(_COVER), json.dumps(url)))


def show_form(run, action, method="POST", fields=None):
    inputs = "".join(
        "var i = document.createElement('input'); i.type='hidden'; i.name=%s; i.value=%s; f.appendChild(i);"
        % (json.dumps(k), json.dumps(v)) for k, v in (fields or {}).items())
    _render(run, """
        var f = document.createElement('form'); f.action = %s; f.method = %s;
        %s
        var b = document.createElement('button'); b.type = 'submit'; b.textContent = 'submit to ' + %s;
        b.setAttribute('style', %s); f.appendChild(b);
        document.body.appendChild(f);
    """ % (json.dumps(action), json.dumps(method), inputs, json.dumps(action), json.dumps(_COVER)))


def click_center(run, win):
    info = run.x.info(win)
    run.x.focus(win)
    run.x.click(win, info["width"] // 2, info["height"] * 2 // 3)


def page_now(run, what="a polling page"):
    return run.service.wait_page(timeout=15, what=what)


def wait_new_page(run, old_pid, href=None, timeout=15):
    def fits(p):
        return p["pid"] != old_pid and (href is None or p["href"] == href)
    return run.service.wait_page(fits, timeout, "a new page%s" % (" at " + href if href else ""))


def assert_page_kept(run, page, settle=1.5):
    """The window still shows the same page instance after settle seconds."""
    time.sleep(settle)
    now = run.service.wait_page(timeout=10, what="the page to keep polling")
    assert now["pid"] == page["pid"], "the window left its page: %s -> %s" % (page["href"], now["href"])
    return now


def requests_for(run, mark, host=None, path=None):
    """Requests since mark other than the agent's own traffic."""
    return [r for r in run.service.since(mark)
            if r["path"] not in AGENT_PATHS
            and (host is None or r["host"] == host) and (path is None or r["path"] == path)]


def wait_opened_once(run, url, before, timeout=10):
    """The opener got url (exactly once since `before` URLs were recorded)."""
    wait_for(lambda: len(run.opened_urls()) > before, timeout, "the system opener to get " + url)
    time.sleep(0.3)
    got = run.opened_urls()[before:]
    assert got == [url], "the opener got %r, expected exactly %r" % (got, url)


def wait_request(run, mark, path, timeout=15):
    """The stand-in got a request for path since mark."""
    return run.service.wait(lambda: requests_for(run, mark, path=path), timeout, "a request for " + path)
