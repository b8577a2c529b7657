"""The private world a scenario runs in.

Outside: a test CA and a server certificate, made once per harness run.
Inside the namespaces (we are PID 1 of a fresh pid namespace, alone in a
fresh network namespace, with a private mount table): loopback with a second
address and a default route, the test /etc/hosts, /etc/resolv.conf and CA
bundle, a private /tmp, a session bus, Xvfb, optionally openbox, and the
recording URL handler.
"""

import os
import shutil
import subprocess
import time

SERVICE_HOSTS = ["kelvor.ru", "www.kelvor.ru", "auth.robokassa.ru", "acs.testbank.example"]
BANK_HOST = "acs.testbank.example"
# Names that resolve to loopback on a user's machine although nothing of ours
# serves them there (the other form of the local asset host among them).
LOOPBACK_NAMES = ["kelvor.localhost"]
SCREEN = (1600, 1000)


def sh(*args, check=True, **kw):
    return subprocess.run(list(args), check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def make_certificates(dirpath):
    """A test CA and a server certificate for every stand-in host."""
    os.makedirs(dirpath, exist_ok=True)
    ca_key, ca_crt = os.path.join(dirpath, "ca.key"), os.path.join(dirpath, "ca.crt")
    key, csr, crt = (os.path.join(dirpath, n) for n in ("server.key", "server.csr", "server.crt"))
    ext = os.path.join(dirpath, "server.ext")
    sh("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-keyout", ca_key, "-out", ca_crt, "-days", "2", "-subj", "/CN=Kelvor e2e test CA",
       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    sh("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
       "-keyout", key, "-out", csr, "-subj", "/CN=kelvor.ru")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join("DNS:" + h for h in SERVICE_HOSTS) + "\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    sh("openssl", "x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-CAcreateserial",
       "-out", crt, "-days", "2", "-extfile", ext)
    return {"ca": ca_crt, "cert": crt, "key": key}


def enter_network():
    for cmd in (["ip", "link", "set", "lo", "up"],
                ["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"],
                ["ip", "route", "add", "default", "dev", "lo"]):
        sh(*cmd)


def set_online(on):
    """The engine follows the default route: without one it reports offline."""
    sh("ip", "route", "add" if on else "del", "default", "dev", "lo")


def bind_file(source, target):
    sh("mount", "--bind", source, os.path.realpath(target))


def enter_filesystem(rundir, certs, private_tmp=True, keep_paths=()):
    etc = os.path.join(rundir, "etc")
    os.makedirs(etc, exist_ok=True)
    with open(os.path.join(etc, "hosts"), "w") as f:
        f.write("127.0.0.1 localhost\n::1 localhost\n")
        for h in SERVICE_HOSTS + LOOPBACK_NAMES:
            f.write("127.0.0.1 %s\n" % h)
    with open(os.path.join(etc, "resolv.conf"), "w") as f:
        f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
    bind_file(os.path.join(etc, "hosts"), "/etc/hosts")
    bind_file(os.path.join(etc, "resolv.conf"), "/etc/resolv.conf")
    # The engine's TLS layer trusts exactly this file; only the test CA is in it.
    sh("mount", "-t", "tmpfs", "tmpfs", "/etc/ssl/certs")
    shutil.copyfile(certs["ca"], "/etc/ssl/certs/ca-certificates.crt")
    if private_tmp:
        # A private /tmp: X sockets and lock files of this run only. What the
        # run needs from the real /tmp (a clone there, its build, the run
        # folder) is carried over into it.
        keep = sorted({"/tmp/" + os.path.realpath(p)[5:].split("/")[0] for p in keep_paths
                       if os.path.realpath(p).startswith("/tmp/")})
        fds = [os.open(k, os.O_RDONLY | os.O_DIRECTORY) for k in keep]
        sh("mount", "-t", "tmpfs", "tmpfs", "/tmp")
        for k, fd in zip(keep, fds):
            os.makedirs(k, exist_ok=True)
            sh("mount", "--no-canonicalize", "--bind", "/proc/%d/fd/%d" % (os.getpid(), fd), k)
            os.close(fd)


RECORDER_SCHEMES = ["mailto", "tel", "tg", "http", "https"]


def make_home(rundir):
    """HOME and XDG directories of the run, with the recording URL handler as
    the system's default for every scheme the shell hands on."""
    home = os.path.join(rundir, "home")
    env = {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "XDG_RUNTIME_DIR": "/tmp/xdg-runtime",
    }
    for k, d in env.items():
        os.makedirs(d, mode=0o700, exist_ok=True)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    recorder_log = os.path.join(rundir, "opened-urls.log")
    open(recorder_log, "w").close()
    script = os.path.join(rundir, "record-url")
    with open(script, "w") as f:
        f.write("#!/bin/sh\nfor u in \"$@\"; do printf '%%s\\n' \"$u\" >> '%s'; done\n" % recorder_log)
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    mimes = ";".join("x-scheme-handler/" + s for s in RECORDER_SCHEMES) + ";"
    with open(os.path.join(apps, "kelvor-e2e-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=URL recorder\nExec=%s %%u\n"
                "NoDisplay=true\nMimeType=%s\n" % (script, mimes))
    lines = "".join("x-scheme-handler/%s=kelvor-e2e-recorder.desktop\n" % s for s in RECORDER_SCHEMES)
    for d in (env["XDG_CONFIG_HOME"], apps):
        with open(os.path.join(d, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + lines + "[Added Associations]\n" + lines.replace("\n", ";\n"))
    return env, recorder_log


class Processes:
    """Background programs of the run, ended in reverse order."""

    def __init__(self):
        self.procs = []

    def start(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def stop_all(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def desktop_env(procs, rundir, home, display=None, x=True):
    """The environment a program of the run sees: this process's without the
    outer desktop's session, the run's home folders (make_home), a session
    bus of the run's own and an X display (the given one, else an Xvfb;
    none with x False, where the caller brings a Wayland compositor)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("SSL_CERT_FILE", "SSL_CERT_DIR", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                        "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "SESSION_MANAGER", "DESKTOP_SESSION")}
    env.update(home)
    env.update({"NO_AT_BRIDGE": "1", "LC_ALL": "C.UTF-8", "GDK_BACKEND": "x11",
                # Xvfb has no GPU: the engine's DMA-BUF renderer would paint nothing.
                "WEBKIT_DISABLE_DMABUF_RENDERER": "1"})
    env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus(procs, rundir, env)
    if not x:
        env.pop("DISPLAY", None)
        env["GDK_BACKEND"] = "wayland"
        return env
    env["DISPLAY"] = display or start_xvfb(procs, rundir)
    return env


def start_session_bus(procs, rundir, env, user=None):
    """The run's own session bus. It runs with the run's environment because
    the services it starts do: the accessibility bus places its socket under
    XDG_RUNTIME_DIR, else under the user's real cache folder, where every
    other run on the machine would put its own at the same path."""
    r, w = os.pipe()
    as_user = {} if user is None else {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []}
    procs.start(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=%d" % w],
                env=env, pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **as_user)
    os.close(w)
    with os.fdopen(r) as f:
        return f.readline().strip()


def start_xvfb(procs, rundir):
    r, w = os.pipe()
    log = open(os.path.join(rundir, "xvfb.log"), "w")
    procs.start(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % SCREEN,
                 "-nolisten", "tcp", "-noreset"], pass_fds=(w,), stdout=log, stderr=log)
    os.close(w)
    with os.fdopen(r) as f:
        num = f.readline().strip()
    if not num:
        raise RuntimeError("Xvfb did not start (see xvfb.log)")
    return ":" + num


def start_window_manager(procs, rundir, env):
    log = open(os.path.join(rundir, "openbox.log"), "w")
    procs.start(["openbox", "--sm-disable"], env=env, stdout=log, stderr=log)
    # The manager owns the WM_S0 selection once it runs.
    end = time.monotonic() + 10
    while time.monotonic() < end:
        out = sh("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", env=env, check=False).stdout
        if "window id" in out:
            return
        time.sleep(0.05)
    raise RuntimeError("openbox did not start")
