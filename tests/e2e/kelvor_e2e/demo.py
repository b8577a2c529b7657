"""scripts/demo: the shell on the user's display against the stand-in service,
inside the same namespaces as the tests, with a short guided tour."""

import time

from . import drive
from .run import DASHBOARD, ORIGIN, Run
from .sandbox import BANK_HOST

AUTH = "https://auth.robokassa.ru"


def say(text):
    print("demo: " + text, flush=True)


def run_demo(rundir, binary, certs, display, xauthority):
    run = Run(rundir, binary, certs, wm=False, display=display, demo=True)
    if xauthority:
        run.env["XAUTHORITY"] = xauthority
    run.x.env = run.env
    svc = run.service
    svc.titles.update({"/dashboard": "Главная — Kelvor (стенд)", "/payment/result": "Оплата прошла — Kelvor (стенд)"})
    svc.redirects["/pay"] = AUTH + "/Merchant/Index.aspx?inv=1"
    svc.redirects["/return"] = ORIGIN + "/payment/result?inv=1"
    try:
        say("starting the shell; it opens its start page, probes the stand-in and moves on to the dashboard")
        app = run.start_app()
        svc.wait_page(lambda p: p["href"] == DASHBOARD, 60, "the dashboard")
        say("the dashboard of the stand-in service is open (served by this machine, not by kelvor.ru)")
        time.sleep(4)
        steps = [("/pay", "the service sends you to the payment provider (a 302 to %s)" % AUTH),
                 ("https://%s/3ds" % BANK_HOST, "the bank's confirmation page stays in the window during a payment"),
                 ("https://%s/return" % BANK_HOST, "the bank sends you back to the service: the payment is over")]
        for url, text in steps:
            page = drive.page_now(run)
            say(text)
            svc.eval("location.href = %r; return null;" % url)
            drive.wait_new_page(run, page["pid"], timeout=20)
            time.sleep(4)
        say("going offline for 10 seconds: watch the banner at the top of the page")
        run.set_online(False)
        time.sleep(10)
        run.set_online(True)
        say("back online: the banner is gone. The window is yours now; close it to end the demo.")
        app.proc.wait()
        say("the shell ended with status %s; links it handed to the system are in %s"
            % (app.proc.returncode, run.recorder_log))
        return 0
    finally:
        run.close()
