#!/usr/bin/env python3
"""End-to-end tests of kelvor-desktop: the real binary, a real window under
Xvfb, and a stand-in service inside private namespaces (no traffic leaves
them).

  e2e.py --binary PATH [--rundir DIR] [GROUP|GROUP.SCENARIO ...]

Each scenario runs in namespaces of its own (unshare, as root). Prints one
line per scenario and closes with "N passed, N failed".
"""

import argparse
import importlib
import os
import pkgutil
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from kelvor_e2e import run as runmod  # noqa: E402
from kelvor_e2e import sandbox  # noqa: E402

UNSHARE = ["unshare", "--mount", "--net", "--pid", "--mount-proc", "--fork", "--kill-child"]


def load_scenarios():
    import scenarios
    for mod in pkgutil.iter_modules(scenarios.__path__):
        importlib.import_module("scenarios." + mod.name)
    return runmod.SCENARIOS


def select(scen, wanted):
    names = list(scen)
    if not wanted:
        return [n for n in names if not scen[n][2]["selftest"]]
    chosen = []
    for w in wanted:
        hits = [n for n in names if n == w or n.split(".")[0] == w]
        if not hits:
            sys.exit("no scenario or group named %r; known: %s" % (w, ", ".join(sorted(names))))
        chosen.extend(h for h in hits if h not in chosen)
    return chosen


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--rundir", default=os.path.join(os.getcwd(), "e2e-runs"))
    ap.add_argument("--inside", help=argparse.SUPPRESS)
    ap.add_argument("--token-helper", help="the activation-token helper the Wayland runs need")
    ap.add_argument("--demo", action="store_true", help="run the shell on this display with a guided tour")
    ap.add_argument("names", nargs="*")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    rundir = os.path.abspath(args.rundir)
    scen = load_scenarios()
    certs_dir = os.path.join(rundir, "certs")
    certs = {"ca": os.path.join(certs_dir, "ca.crt"), "cert": os.path.join(certs_dir, "server.crt"),
             "key": os.path.join(certs_dir, "server.key")}

    if args.inside == "demo":
        from kelvor_e2e import demo
        sys.exit(demo.run_demo(os.path.join(rundir, "demo"), binary, certs,
                               os.environ.get("KELVOR_DEMO_DISPLAY"), os.environ.get("KELVOR_DEMO_XAUTHORITY")))
    if args.inside:
        sys.exit(runmod.run_inside(args.inside, os.path.join(rundir, args.inside), binary, certs, args.token_helper))

    if args.demo:
        if not os.environ.get("DISPLAY"):
            sys.exit("the demo needs a display (DISPLAY is not set)")
        os.makedirs(rundir, exist_ok=True)
        sandbox.make_certificates(certs_dir)
        xauth = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
        env = dict(os.environ, KELVOR_DEMO_DISPLAY=os.environ["DISPLAY"],
                   KELVOR_DEMO_XAUTHORITY=xauth if os.path.exists(xauth) else "")
        # Without root, a user namespace gives the rights the network and mount set-up need.
        userns = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
        sys.exit(subprocess.run(UNSHARE[:1] + userns + UNSHARE[1:] + [
            sys.executable, os.path.abspath(__file__), "--binary", binary, "--rundir", rundir, "--inside", "demo"],
            env=env).returncode)

    if os.geteuid() != 0:
        sys.exit("the end-to-end tests need root (private network and mount namespaces)")
    if not os.access(binary, os.X_OK):
        sys.exit("no binary at %s" % binary)
    os.makedirs(rundir, exist_ok=True)
    sandbox.make_certificates(certs_dir)
    names = select(scen, args.names)
    passed, failed = 0, []
    t0 = time.monotonic()
    for name in names:
        opts = scen[name][2]
        started = time.monotonic()
        out_path = os.path.join(rundir, name + ".out")
        shutil.rmtree(os.path.join(rundir, name), ignore_errors=True)   # every scenario starts afresh
        os.makedirs(os.path.join(rundir, name))
        with open(out_path, "w") as out:
            try:
                helper = ["--token-helper", os.path.abspath(args.token_helper)] if args.token_helper else []
                rc = subprocess.run(UNSHARE + [sys.executable, os.path.abspath(__file__), "--binary", binary,
                                               "--rundir", rundir, "--inside", name] + helper,
                                    stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    timeout=opts["timeout"]).returncode
            except subprocess.TimeoutExpired:
                rc = "timeout after %d s" % opts["timeout"]
        took = time.monotonic() - started
        xfail = opts["xfail"]
        if rc == 0:
            passed += 1
            print("PASS %-45s %5.1f s%s" % (name, took, " (expected to fail: %s; remove the mark)" % xfail
                                           if xfail else ""), flush=True)
        elif xfail:
            passed += 1
            print("XFAIL %-44s %5.1f s (%s): %s" % (name, took, rc, xfail), flush=True)
        else:
            failed.append(name)
            print("FAIL %-45s %5.1f s (%s)" % (name, took, rc), flush=True)
            with open(out_path, encoding="utf-8", errors="replace") as f:
                sys.stdout.write(f.read())
            sys.stdout.flush()
    print("e2e wall time %.1f s" % (time.monotonic() - t0))
    print("%d passed, %d failed" % (passed, len(failed)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
