"""What a learner's machine brings: a runtime folder that is not the learner's
own, a damaged engine profile, relative XDG variables."""

import glob
import os
import pwd
import sqlite3
import subprocess

from kelvor_e2e import sandbox
from kelvor_e2e.desktop import wait_for
from kelvor_e2e.run import scenario
from scenarios.single_instance import shell_pids, visible_shell_windows

PROFILE_NAME = "ru.kelvor.desktop"
SESSION = "kelvor_session=e2e-signed-in"


def unprivileged(run):
    """The run's desktop for an account that is not root: its own home
    folders and session bus, the same display."""
    user = pwd.getpwnam("nobody")
    base = os.path.join(run.dir, "nobody")
    env = dict(run.env)
    for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
        env[name] = os.path.join(base, os.path.relpath(run.env[name], run.env["HOME"]))
        os.makedirs(env[name], exist_ok=True)
    env["HOME"] = base
    env["XDG_RUNTIME_DIR"] = os.path.join("/tmp", "nobody-runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    for d in (base, env["XDG_RUNTIME_DIR"]):
        subprocess.run(["chown", "-R", "%d:%d" % (user.pw_uid, user.pw_gid), d], check=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = sandbox.start_session_bus(run.procs, run.dir, env, user)
    return env, user


def one_instance_and_a_handover(run, env, user, folder):
    app, win = run.start_to_dashboard(env=env, user=user)
    second = run.app(env, user=user).start()
    assert second.wait_exit(15) == 0, "the second start did not hand over: %s" % second.stderr()
    assert shell_pids() == [app.pid], shell_pids()
    assert visible_shell_windows(run) == [win]
    notes = [line for line in app.stderr().splitlines() if "XDG_RUNTIME_DIR" in line]
    assert len(notes) == 1 and folder in notes[0] and "using the private folder" in notes[0], app.stderr()
    assert not second.stderr().strip() or "XDG_RUNTIME_DIR" in second.stderr(), second.stderr()
    return app


@scenario(wm=True, timeout=240)
def runtime_folder_not_the_learners_own(run):
    cases = []
    # After su: the folder of the account that logged in.
    env, user = unprivileged(run)
    other = os.path.join("/tmp", "runtime-of-root")
    os.makedirs(other, mode=0o700)
    cases.append(("another account's", dict(env, XDG_RUNTIME_DIR=other), user, other))
    # A read-only one, the learner's own and private.
    read_only = os.path.join("/tmp", "runtime-read-only")
    os.makedirs(read_only, mode=0o700)
    sandbox.sh("mount", "--bind", read_only, read_only)
    sandbox.sh("mount", "-o", "remount,bind,ro", read_only)
    cases.append(("read-only", dict(run.env, XDG_RUNTIME_DIR=read_only), None, read_only))
    # One named but missing, whatever creates it meanwhile.
    missing = os.path.join("/tmp", "runtime-missing")
    cases.append(("missing", dict(run.env, XDG_RUNTIME_DIR=missing), None, missing))
    for what, case_env, case_user, folder in cases:
        try:
            app = one_instance_and_a_handover(run, case_env, case_user, folder)
        except AssertionError as e:
            raise AssertionError("a runtime folder that is %s: %s" % (what, e))
        if what == "missing":
            # A folder that appears meanwhile does not split the instance.
            os.makedirs(missing, mode=0o700)
            third = run.app(case_env).start()
            assert third.wait_exit(15) == 0 and shell_pids() == [app.pid], (third.stderr(), shell_pids())
        app.kill()
        wait_for(lambda: not shell_pids(), 10, "the instance to end")


def cookie_of(requests):
    return [v for r in requests for k, v in r["headers"] if k.lower() == "cookie" and r["path"] == "/dashboard"]


@scenario(timeout=200)
def damaged_profile_is_set_aside(run):
    profile = os.path.join(run.env["XDG_DATA_HOME"], PROFILE_NAME)
    os.makedirs(profile)
    with open(os.path.join(profile, "cookies.sqlite"), "w") as f:
        f.write("this was a cookie database once\n")
    with open(os.path.join(profile, "storage"), "w") as f:
        f.write("not a folder\n")
    run.service.cookies["/dashboard"] = SESSION + "; Max-Age=3600; Path=/; Secure; HttpOnly"
    app, _ = run.start_to_dashboard()
    run.service.eval("localStorage.setItem('lesson', 'урок 3'); return null;")
    notes = [line for line in app.stderr().splitlines() if "damaged" in line]
    assert len(notes) == 2, app.stderr()
    for name in ("cookies.sqlite", "storage"):
        aside = glob.glob(os.path.join(profile, name + ".damaged-*"))
        assert len(aside) == 1, os.listdir(profile)
    with open(glob.glob(os.path.join(profile, "cookies.sqlite.damaged-*"))[0]) as f:
        assert f.read() == "this was a cookie database once\n"
    app.kill()
    assert app.proc.returncode == 0

    # Signed in at the next start: the cookie went to the database.
    del run.service.cookies["/dashboard"]
    mark = run.service.mark()
    app, _ = run.start_to_dashboard()
    assert cookie_of(run.service.since(mark)) == [SESSION], cookie_of(run.service.since(mark))
    assert run.service.eval("return localStorage.getItem('lesson');") == "урок 3"
    with sqlite3.connect(os.path.join(profile, "cookies.sqlite")) as db:
        assert db.execute("select count(*) from moz_cookies where name = 'kelvor_session'").fetchone()[0] == 1
    assert "damaged" not in app.stderr(), app.stderr()


@scenario(timeout=150)
def relative_xdg_variables_are_ignored(run):
    env = dict(run.env, XDG_CONFIG_HOME="relative-config", XDG_DATA_HOME="relative-data",
               XDG_CACHE_HOME="relative-cache")
    before = set(os.listdir(run.dir))
    app, win = run.start_to_dashboard(env=env)
    # A round trip to the page: the shell has settled past its first page.
    run.service.eval("return document.title;")
    app.kill()
    made = sorted(n for n in set(os.listdir(run.dir)) - before
                  if not n.startswith("app-") and not n.endswith(".png"))
    assert made == [], "the start made %s in its working folder" % made
    notes = [line for line in app.stderr().splitlines() if "not an absolute path" in line]
    assert len(notes) == 3, app.stderr()
    # The shell's own files went where the XDG rules say instead.
    home = run.env["HOME"]
    assert os.path.exists(os.path.join(home, ".config", PROFILE_NAME, ".window-state.json"))
    assert os.path.isdir(os.path.join(home, ".local", "share", PROFILE_NAME))
