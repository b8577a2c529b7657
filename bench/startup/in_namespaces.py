#!/usr/bin/env python3
"""Runs the start-up benchmark (startup_compare) inside the end-to-end tests'
private namespaces with their stand-in service, so that the shell's start
page reaches "the service" and moves on to its dashboard as on a user's
machine, and Chromium and the bare window can be opened on that dashboard.

  in_namespaces.py --rundir DIR -- STARTUP_COMPARE ARGS...

The stand-in keeps its connections open, as the real service does, and
takes its orders from a control file that startup_compare rewrites before
each start: "drop" (every connection closed at once: the start page goes
offline, as it did outside the namespaces), or a delay in ms added before
each connection's handshake and before each answer. Needs root.
"""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.abspath(os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, E2E)

from kelvor_e2e import sandbox  # noqa: E402
from kelvor_e2e.service import Service  # noqa: E402

UNSHARE = ["unshare", "--mount", "--net", "--pid", "--mount-proc", "--fork", "--kill-child"]

# The dashboard the benchmark waits for: a service page with a style sheet of
# its own, painted when the window's middle shows its green and white.
DASHBOARD = """<!doctype html><html lang="ru"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>Мои курсы — Kelvor</title>
<link rel="stylesheet" href="/static/dashboard.css"></head>
<body><header><h1>Добрый день, Ученик</h1></header><main>
<section><h2>Сегодня</h2><p>Урок 12. Дроби и проценты — 18:00</p><p>Домашнее задание: 3 из 5</p></section>
<section><h2>Мои курсы</h2><p>Математика, 6 класс</p><p>Русский язык, 6 класс</p></section>
</main></body></html>"""
DASHBOARD_CSS = """html{background:#0f5a32;color:#fff;font:18px/1.5 sans-serif}
body{margin:0;min-height:100vh;display:grid;place-items:center}
main{display:grid;grid-template-columns:1fr 1fr;gap:24px;width:min(100%,900px)}
section{background:#fff;color:#0f5a32;padding:24px;border-radius:12px;min-height:160px}
h1{font-size:40px;text-align:center}"""


class ControlledService(Service):
    """The stand-in, its delay and dropping read from the control file."""

    control = None

    def _order(self):
        try:
            with open(self.control) as f:
                return f.read().strip()
        except OSError:
            return "0"

    @property
    def dropping(self):
        return self._order() == "drop"

    @dropping.setter
    def dropping(self, _value):
        pass

    @property
    def delay_s(self):
        order = self._order()
        return int(order) / 1000.0 if order.isdigit() else 0.0

    @delay_s.setter
    def delay_s(self, _value):
        pass


def inside(args, command):
    rundir = args.rundir
    certs = {"ca": args.ca, "cert": os.path.join(rundir, "certs", "server.crt"),
             "key": os.path.join(rundir, "certs", "server.key")}
    sandbox.enter_network()
    # A private /tmp: the X server's socket there is this run's alone (the
    # engine's sandboxed web process reaches the display through that file);
    # the programs compared that live under /tmp are carried over.
    keep = [rundir] + [os.path.abspath(a) for a in command if os.path.exists(a)]
    sandbox.enter_filesystem(rundir, certs, private_tmp=True, keep_paths=keep)
    ControlledService.control = os.path.join(rundir, "service-order")
    with open(ControlledService.control, "w") as f:
        f.write("0\n")
    service = ControlledService(os.path.join(rundir, "requests.jsonl"), certs["cert"], certs["key"])
    service.keep_alive = True
    html = "text/html; charset=utf-8"
    service.files["/dashboard"] = (DASHBOARD.encode("utf-8"), html, ())
    service.revalidated.add("/dashboard")
    service.files["/static/dashboard.css"] = (DASHBOARD_CSS.encode("utf-8"), "text/css", ())
    service.cacheable.add("/static/dashboard.css")
    service.up()
    try:
        return subprocess.run(command + ["--service-control", ControlledService.control,
                                         "--chromium-ca", args.ca]).returncode
    finally:
        service.down()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rundir", required=True)
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--ca", help=argparse.SUPPRESS)
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        ap.error("no startup_compare command")
    args.rundir = os.path.abspath(args.rundir)
    if args.inside:
        sys.exit(inside(args, command))
    if os.geteuid() != 0:
        sys.exit("the dashboard benchmark needs root (private namespaces)")
    os.makedirs(args.rundir, exist_ok=True)
    certs = sandbox.make_certificates(os.path.join(args.rundir, "certs"))
    argv = [sys.executable, os.path.abspath(__file__), "--inside", "--ca", certs["ca"], "--rundir", args.rundir,
            "--"] + command
    sys.exit(subprocess.run(UNSHARE + argv, stdin=subprocess.DEVNULL).returncode)


if __name__ == "__main__":
    main()
