"""Proves the harness with bare GTK programs (selftest/): the namespaces, the
certificates and names, the stand-in, the display, and dialog texts read over
the accessibility bus."""

import os

from kelvor_e2e.run import DASHBOARD, UA_TOKEN, scenario

SELFTEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "selftest")


@scenario(selftest=True)
def bare_window_reaches_stand_in(run):
    app = run.start_app()
    win = app.main_window(30)
    page = run.service.wait_page(lambda p: p["href"] == DASHBOARD, 30, "the dashboard")
    run.service.wait(lambda: run.x.title(win) == page["title"], 10, "the title to follow the page")
    assert page["startOrigin"] == "<undefined>", page
    uas = [v for r in run.service.requests for k, v in r["headers"] if k.lower() == "user-agent"]
    assert uas and all(ua.endswith(UA_TOKEN) for ua in uas), uas
    run.shot("dashboard")


@scenario(selftest=True)
def dialog_texts_over_accessibility_bus(run):
    app = run.start_app(env=run.a11y_env(), program=os.path.join(SELFTEST, "dialog.py"))
    run.wait_dialog_texts(["Name: Kelvor\nVersion: 0.1.0\n"])
    assert run.windows_titled(app, "About Kelvor")
