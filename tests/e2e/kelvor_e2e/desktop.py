"""The shell as a user meets it: a process, its windows, keys and clicks."""

import os
import re
import signal
import subprocess
import time


class Tools:
    """The desktop's command-line tools, run in the run's environment."""

    def __init__(self, env):
        self.env = env

    def run(self, *args, check=True, timeout=20):
        p = subprocess.run(list(args), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True, timeout=timeout)
        if check and p.returncode != 0:
            raise AssertionError("%s failed (%d): %s" % (" ".join(args), p.returncode, p.stderr.strip()))
        return p.stdout


class X(Tools):
    """Thin wrappers over xdotool, xprop and xwininfo for one display."""

    def search(self, *args):
        out = self.run("xdotool", "search", *args, check=False)
        return [int(w) for w in out.split()]

    def prop(self, win, name):
        return self.run("xprop", "-id", str(win), name, check=False)

    def title(self, win):
        out = self.prop(win, "_NET_WM_NAME")
        m = re.search(r'= "(.*)"\s*$', out, re.S)
        return bytes(m.group(1), "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8") if m else None

    def wm_state(self, win):
        return self.prop(win, "_NET_WM_STATE")

    def active_window(self):
        out = self.run("xprop", "-root", "_NET_ACTIVE_WINDOW", check=False)
        m = re.search(r"window id # (0x[0-9a-f]+)", out)
        return int(m.group(1), 16) if m else None

    def info(self, win):
        """Absolute position of the client area, its size and map state."""
        out = self.run("xwininfo", "-id", str(win), check=False)
        def num(label):
            m = re.search(label + r":\s+(-?\d+)", out)
            return int(m.group(1)) if m else None
        m = re.search(r"Map State:\s+(\w+)", out)
        return {"x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"),
                "width": num("Width"), "height": num("Height"),
                "map": m.group(1) if m else None}

    def focus(self, win):
        self.run("xdotool", "windowactivate", "--sync", str(win), check=False, timeout=5)
        self.run("xdotool", "windowfocus", "--sync", str(win), timeout=10)

    def key(self, win, *keys):
        self.focus(win)
        self.run("xdotool", "key", "--clearmodifiers", "--delay", "60", *keys)

    def click(self, win, x, y, button=1):
        self.run("xdotool", "mousemove", "--window", str(win), str(x), str(y), "click", str(button))

    def screenshot(self, path):
        self.run("import", "-window", "root", path, check=False, timeout=30)
        return path

    def grab(self, win):
        """The window's pixels as (width, height, rows of RGB bytes)."""
        data = subprocess.run(["import", "-window", str(win), "-depth", "8", "ppm:-"], env=self.env,
                              stdout=subprocess.PIPE, check=True, timeout=30).stdout
        m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        w, h = int(m.group(1)), int(m.group(2))
        px = data[m.end():]
        return w, h, [px[r * w * 3:(r + 1) * w * 3] for r in range(h)]


def wait_for(predicate, timeout, what, interval=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


class App:
    """One start of the binary."""

    counter = 0

    def __init__(self, run, env=None, program=None, user=None):
        App.counter += 1
        self.user = user  # a pwd entry: the start runs as that user
        self.run = run
        self.program = program or run.binary
        self.n = App.counter
        self.env = dict(run.env if env is None else env)
        self.stdout_path = os.path.join(run.dir, "app-%d.stdout" % self.n)
        self.stderr_path = os.path.join(run.dir, "app-%d.stderr" % self.n)
        self.proc = None
        self.started = None
        run.apps.append(self)

    def start(self):
        self.started = time.monotonic()
        as_user = {} if self.user is None else {
            "user": self.user.pw_uid, "group": self.user.pw_gid, "extra_groups": []}
        self.proc = subprocess.Popen([self.program], env=self.env, cwd=self.run.dir,
                                     stdin=subprocess.DEVNULL, **as_user,
                                     stdout=open(self.stdout_path, "w"), stderr=open(self.stderr_path, "w"))
        return self

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("instance %d did not end within %.0f s" % (self.n, timeout))

    def alive(self):
        return self.proc.poll() is None

    def windows(self, visible=False):
        args = ["--onlyvisible"] if visible else []
        return self.run.x.search(*args, "--pid", str(self.pid))

    def main_window(self, timeout=30, visible=True):
        """The shell's main window: its largest top-level window."""
        def find():
            if not self.alive():
                raise AssertionError("instance %d ended with status %s before showing a window"
                                     % (self.n, self.proc.returncode))
            best = None
            for w in self.windows(visible=visible):
                info = self.run.x.info(w)
                if (info["width"] or 0) >= 400 and (best is None or info["width"] > best[1]):
                    best = (w, info["width"])
            return best and best[0]
        return wait_for(find, timeout, "the main window of instance %d" % self.n)

    def web_processes(self):
        """Pids of the engine's web processes this instance started, directly
        or through the sandbox's launcher."""
        children, names = {}, {}
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % pid) as f:
                    stat = f.read()
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    names[int(pid)] = os.path.basename(f.read().split(b"\0")[0])
            except OSError:
                continue
            children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(pid))
        found, todo = [], list(children.get(self.pid, []))
        while todo:
            pid = todo.pop()
            if names.get(pid) == b"WebKitWebProcess":
                found.append(pid)
            else:
                todo.extend(children.get(pid, []))
        return sorted(found)

    def kill(self, sig=signal.SIGTERM):
        if self.alive():
            self.proc.send_signal(sig)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
