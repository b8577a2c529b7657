"""One instance at a time: later starts hand over to the first and end with
status 0; a failed start-up ends with 101."""

import os
import signal
import time

from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import DASHBOARD, scenario


def shell_pids():
    """Processes of the binary in this pid namespace."""
    pids = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                if os.path.basename(os.readlink("/proc/%s/exe" % d)) == "kelvor-desktop":
                    pids.append(int(d))
            except OSError:
                pass
    return pids


def visible_shell_windows(run):
    return [w for pid in shell_pids() for w in run.x.search("--onlyvisible", "--pid", str(pid))
            if (run.x.info(w)["width"] or 0) >= 400]


@scenario(wm=True)
def second_start_raises_the_first(run):
    app, win = run.start_to_dashboard()
    run.x.run("xdotool", "windowminimize", "--sync", str(win))
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" in run.x.wm_state(win), 5, "the window to be minimised")
    second = run.app()
    second.start()
    status = second.wait_exit(10)
    took = time.monotonic() - second.started
    assert status == 0, "the second start ended with %s" % status
    assert took < 1.0, "the second start took %.2f s to hand over" % took
    wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in run.x.wm_state(win) and run.x.info(win)["map"] == "IsViewable",
             5, "the first window to be un-minimised")
    wait_for(lambda: run.x.active_window() == win, 5, "the first window to be active")
    assert not os.path.exists(run.state_file()), "the second start wrote the window-state file"
    assert app.alive() and visible_shell_windows(run) == [win]
    run.service.wait_page(lambda p: p["href"] == DASHBOARD, 5, "the first window's page")


@scenario(wm=True)
def twenty_simultaneous_starts_hand_over(run):
    app, win = run.start_to_dashboard()
    later = [run.app() for _ in range(20)]
    for a in later:
        a.start()
    statuses = [a.wait_exit(20) for a in later]
    assert statuses == [0] * 20, statuses
    time.sleep(0.5)
    assert shell_pids() == [app.pid], shell_pids()
    assert visible_shell_windows(run) == [win], visible_shell_windows(run)


@scenario(wm=True)
def start_after_sigkill(run):
    app, win = run.start_to_dashboard()
    app.kill(signal.SIGKILL)
    app2, win2 = run.start_to_dashboard()
    # And it is the first instance now: a later start hands over to it.
    third = run.app().start()
    assert third.wait_exit(10) == 0
    assert app2.alive() and visible_shell_windows(run) == [win2]


@scenario()
def startup_failure_exits_101(run):
    env = {k: v for k, v in run.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    app = run.app(env).start()
    status = app.wait_exit(20)
    assert status == 101, "status %s" % status
    assert "Unable to run Kelvor" in app.stderr(), app.stderr()
    assert not os.path.exists(run.state_file())
