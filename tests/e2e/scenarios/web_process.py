"""The engine's web processes run in its sandbox: the learner's files are
out of their sight, the shell's page extension is inside with them, and where
the sandbox cannot be made the shell says so and the service still shows."""

import os
import subprocess

from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import scenario

SAID = "Kelvor: web pages run outside the engine's sandbox"


def web_process(app):
    return wait_for(lambda: (app.web_processes() or [None])[0], 20, "the web process")


def sees(pid, path):
    """Whether the process with pid finds path in its own view of the files."""
    return os.path.exists("/proc/%d/root%s" % (pid, path))


def namespace(pid, kind):
    return os.readlink("/proc/%d/ns/%s" % (pid, kind))


def trace_steps(path):
    with open(path) as f:
        return [line.split()[0] for line in f if line.strip()]


@scenario(timeout=150)
def web_content_runs_in_the_engines_sandbox(run):
    trace = os.path.join(run.dir, "startup-trace")
    open(trace, "w").close()
    secret = os.path.join(run.env["HOME"], "Документы", "оценки.txt")
    os.makedirs(os.path.dirname(secret))
    with open(secret, "w") as f:
        f.write("the learner's own file")
    app, win = run.start_to_dashboard(env=dict(run.env, KELVOR_STARTUP_TRACE=trace))
    pid = web_process(app)
    assert sees(app.pid, secret)
    # Its own files, processes and network: of the home folder it sees only
    # the engine's own data the sandbox binds.
    assert not sees(pid, os.path.dirname(secret)), "the web process sees the learner's files"
    for kind in ("mnt", "pid", "net"):
        assert namespace(pid, kind) != namespace(app.pid, kind), "the web process shares the %s namespace" % kind
    # The page extension loaded inside it and reached the trace file it was given.
    assert "web-process" in trace_steps(trace), trace_steps(trace)
    assert SAID not in app.stderr(), app.stderr()


@scenario(timeout=150)
def without_a_sandbox_the_shell_says_so_and_shows_the_service(run):
    # A bubblewrap that cannot make namespaces, as in a container that allows
    # none; bound over the real one in this run's mount namespace only.
    fake = os.path.join(run.dir, "bwrap")
    with open(fake, "w") as f:
        f.write("#!/bin/sh\necho 'bwrap: No permissions to create new namespace' >&2\nexit 1\n")
    os.chmod(fake, 0o755)
    subprocess.run(["mount", "--bind", fake, "/usr/bin/bwrap"], check=True)
    app, win = run.start_to_dashboard()
    pid = web_process(app)
    assert namespace(pid, "mnt") == namespace(app.pid, "mnt")
    wait_for(lambda: SAID in app.stderr(), 10, "the shell to say the pages are not confined")
    assert "No permissions to create new namespace" in app.stderr(), app.stderr()
