"""One scenario's world, as the scenario code sees it."""

import json
import os
import subprocess
import sys
import traceback

from . import sandbox
from .desktop import App, X, wait_for
from .service import Service
from .wayland import Sway

HERE = os.path.dirname(os.path.abspath(__file__))

ORIGIN = "https://kelvor.ru"
DASHBOARD = ORIGIN + "/dashboard"
UA_TOKEN = " KelvorDesktop/0.1.0"
CONFIG_DIR_NAME = "ru.kelvor.desktop"

SCENARIOS = {}   # name -> (group, function, options)


def scenario(wm=False, timeout=150, selftest=False, xfail=None, wayland=False):
    """Registers a scenario function of a group module. xfail names a known
    fault of the binary: the scenario still runs, and its failure is reported
    but does not fail the suite. wayland runs it under a headless Wayland
    compositor instead of Xvfb (run.wl; run.x is then None)."""
    def register(fn):
        group = fn.__module__.rsplit(".", 1)[-1]
        SCENARIOS["%s.%s" % (group, fn.__name__)] = (group, fn, {"wm": wm, "timeout": timeout, "selftest": selftest, "xfail": xfail,
                                                         "wayland": wayland})
        return fn
    return register


class Run:
    def __init__(self, rundir, binary, certs, wm, display=None, demo=False, wayland=False, token_helper=None):
        self.dir = rundir
        self.binary = binary
        self.token_helper = token_helper
        self.apps = []
        self.procs = sandbox.Processes()
        self.last_shot = None
        self.shots = 0
        os.makedirs(rundir, exist_ok=True)
        sandbox.enter_network()
        sandbox.enter_filesystem(rundir, certs, private_tmp=not demo,
                                 keep_paths=(rundir, binary, HERE, sys.executable))
        self.service = Service(os.path.join(rundir, "requests.jsonl"), certs["cert"], certs["key"])
        self.service.up()
        home, self.recorder_log = sandbox.make_home(rundir)
        env = sandbox.desktop_env(self.procs, rundir, home, display, x=not wayland)
        self.env = env
        self.x = None if wayland else X(env)
        self.wl = None
        if wayland:
            self.wl = Sway(self.procs, rundir, env, token_helper)
        if wm:
            sandbox.start_window_manager(self.procs, rundir, env)

    # ---- the binary -----------------------------------------------------
    def app(self, env=None, program=None, user=None):
        return App(self, env, program, user)

    def start_app(self, env=None, program=None, user=None):
        return App(self, env, program, user).start()

    def a11y_env(self):
        """The run's environment with the accessibility bridge on, so that
        what dialogs say can be read (see dialog_texts)."""
        env = dict(self.env)
        env.pop("NO_AT_BRIDGE", None)
        # Bring the accessibility bus and its registry up first, so that the
        # program finds them ready when it starts.
        self.top_level_texts()
        return env

    def top_level_texts(self, errors=None):
        out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "atspi_dump.py")], env=self.env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        if errors is not None and out.stderr:
            errors.append(out.stderr.strip())
        return json.loads(out.stdout or "[]")

    def widgets(self, app, window_role=None):
        """The labels and buttons of app's windows (only those of window_role,
        if given), as the accessibility bus has them (start app with a11y_env)"""
        out = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "atspi_widgets.py"), str(app.pid)]
                             + ([window_role] if window_role else []),
                             env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
        return json.loads(out.stdout or "[]")

    def wait_dialog_texts(self, texts, timeout=30):
        """An accessible dialog (alert) whose label texts are exactly texts."""
        def find():
            return next((w for w in self.top_level_texts()
                         if w["role"] in ("alert", "dialog") and w["texts"] == texts), None)
        try:
            return wait_for(find, timeout, "a dialog saying %r" % texts, interval=0.3)
        except AssertionError:
            errors = []
            windows = self.top_level_texts(errors)
            raise AssertionError("no dialog says %r; the accessible windows are %r%s"
                                 % (texts, windows, "; the reader said: " + errors[0] if errors else ""))

    def windows_titled(self, app, title):
        return [w for w in app.windows(visible=True) if self.x.title(w) == title]

    def start_to_dashboard(self, timeout=40, env=None, user=None):
        """Starts the shell and waits until the dashboard page polls."""
        # A page of an instance that ended a moment ago may still count as
        # polling; only a page this start made is its dashboard.
        with self.service.lock:
            earlier = set(self.service.pages)
        app = self.start_app(env, user=user)
        win = app.main_window(timeout)
        self.service.wait_page(lambda p: p["href"] == DASHBOARD and p["pid"] not in earlier, timeout,
                               "the dashboard of this start")
        return app, win

    def config_dir(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], CONFIG_DIR_NAME)

    def state_file(self):
        return os.path.join(self.config_dir(), ".window-state.json")

    # ---- the world around it -------------------------------------------
    def start_notification_daemon(self):
        """A notification daemon of the run's own on its session bus
        (notification_daemon.py): what it was asked to show, and clicks."""
        return NotificationDaemon(self)

    def set_online(self, on):
        sandbox.set_online(on)

    def opened_urls(self):
        with open(self.recorder_log, encoding="utf-8") as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def wait_opened(self, url, timeout=10):
        return wait_for(lambda: url in self.opened_urls(), timeout, "the system opener to get " + url)

    def shot(self, name):
        self.shots += 1
        self.last_shot = (self.wl or self.x).screenshot(os.path.join(self.dir, "%02d-%s.png" % (self.shots, name)))
        return self.last_shot

    # ---- teardown and reports -------------------------------------------
    def close(self):
        for app in self.apps:
            if app.proc is not None:
                app.kill()
        self.service.down()
        self.procs.stop_all()

    def failure_report(self):
        lines = ["--- server log (last 80 requests) ---"]
        for r in self.service.requests[-80:]:
            ua = next((v for k, v in r["headers"] if k.lower() == "user-agent"), "")
            lines.append("%7.3f %-5s %s %s://%s%s%s  UA…%s" % (
                r["t"] % 1000, r["method"], r["seq"], r["scheme"], r["host"], r["path"],
                "?" + r["query"] if r["query"] else "", ua[-24:]))
        lines.append("--- page reports (last 30) ---")
        for r in self.service.reports[-30:]:
            lines.append(json.dumps(r, ensure_ascii=False)[:300])
        lines.append("--- opened by the system opener ---")
        lines.extend(self.opened_urls() or ["(nothing)"])
        for app in self.apps:
            if app.proc is None:
                continue
            lines.append("--- instance %d: status %s, stderr (%s) ---" % (
                app.n, app.proc.poll(), app.stderr_path))
            lines.append(app.stderr()[-3000:] or "(empty)")
        lines.append("--- last screenshot: %s" % self.last_shot)
        lines.append("--- files of the run: %s" % self.dir)
        return "\n".join(lines)


class NotificationDaemon:
    def __init__(self, run):
        self.run = run
        self.log = os.path.join(run.dir, "notifications.jsonl")
        open(self.log, "w").close()
        run.procs.start(["/usr/bin/python3", os.path.join(HERE, "notification_daemon.py"), self.log],
                        env=run.env, stdout=subprocess.DEVNULL, stderr=open(self.log + ".stderr", "w"))
        wait_for(lambda: any(e["event"] == "ready" for e in self.events()), 10, "the notification daemon")

    def events(self, kind=None):
        with open(self.log, encoding="utf-8") as f:
            entries = [json.loads(line) for line in f if line.strip()]
        return [e for e in entries if kind is None or e["event"] == kind]

    def wait_shown(self, summary, timeout=15):
        return wait_for(lambda: next((e for e in self.events("notify") if e["summary"] == summary), None),
                        timeout, "a notification %r (shown: %r)" % (summary, self.events("notify")))

    def click(self, nid, action="default"):
        """The user clicks the notification, as the daemon reports it."""
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications",
                        "--object-path", "/org/freedesktop/Notifications",
                        "--method", "ru.kelvor.E2E.Notifications.Click", str(nid), action],
                       env=self.run.env, check=True, stdout=subprocess.DEVNULL, timeout=10)


def run_inside(name, rundir, binary, certs, token_helper=None):
    """Runs one scenario; we are inside the namespaces already."""
    group, fn, opts = SCENARIOS[name]
    run = None
    try:
        run = Run(rundir, binary, certs, opts["wm"], wayland=opts["wayland"], token_helper=token_helper)
        fn(run)
        try:
            run.shot("end")
        except Exception:
            pass
        return 0
    except BaseException:
        traceback.print_exc()
        if run is not None:
            try:
                run.shot("failure")
            except Exception:
                pass
            print(run.failure_report())
        return 1
    finally:
        if run is not None:
            run.close()
