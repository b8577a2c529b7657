"""The desktop token in the user agent of every request of the window."""

from kelvor_e2e import drive
from kelvor_e2e.run import ORIGIN, UA_TOKEN, scenario


@scenario()
def every_request_ends_with_token_once(run):
    app, win = run.start_to_dashboard()
    # Sub-resources of every kind, then a navigation by a real click.
    run.service.eval("""
        var i = new Image(); i.src = '/img/pixel.png?ua'; document.body.appendChild(i);
        fetch('/api/ua-fetch', {method: 'POST', body: 'x'});
        navigator.sendBeacon('/api/ua-beacon', 'x');
        var f = document.createElement('iframe'); f.src = '/frame/ua'; document.body.appendChild(f);
        return null;""")
    run.service.wait(lambda: {"/img/pixel.png", "/api/ua-fetch", "/api/ua-beacon", "/frame/ua"}
                     <= {r["path"] for r in run.service.requests}, 10, "the page's sub-resource requests")
    page = drive.page_now(run)
    drive.show_link(run, ORIGIN + "/plan")
    drive.click_center(run, win)
    drive.wait_new_page(run, page["pid"], ORIGIN + "/plan")

    reqs = run.service.requests
    paths = {r["path"] for r in reqs}
    assert {"/favicon.ico", "/dashboard", "/plan", "/__agent/poll", "/__report"} <= paths, paths
    bad = []
    for r in reqs:
        ua = next((v for k, v in r["headers"] if k.lower() == "user-agent"), "")
        if not ua.endswith(UA_TOKEN) or ua.count("KelvorDesktop/") != 1 or ua == UA_TOKEN.strip():
            bad.append((r["path"], ua))
    assert not bad, "requests without the token once at the end: %s" % bad[:5]
