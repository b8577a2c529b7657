"""Proves the harness with a bare WebKitGTK window (selftest/minishell.py)."""

from kelvor_e2e.run import DASHBOARD, UA_TOKEN, scenario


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
