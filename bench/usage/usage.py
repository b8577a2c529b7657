#!/usr/bin/env python3
"""Long-session benchmark: the shell, a bare WebKitGTK window and Chromium's
app mode, interleaved, each going through the same chain of lesson pages of
the stand-in service, then a minute minimized on an animated page.

  usage.py --shell PROGRAM [--also NAME=PROGRAM ...] [--bare PROGRAM]
           [--chromium PROGRAM] [--pages N] [--runs N] [--points 1,50,200] [--dwell-ms MS]
           [--idle-s S] [--rundir DIR]

Everything runs in private namespaces with the end-to-end tests' stand-in
(tests/e2e/kelvor_e2e): the service's host names resolve to loopback, its
test CA is the only one trusted, and nothing leaves the machine. Each
contender starts from a fresh home in a cgroup of its own, so that its CPU
time counts every process it started, ended or not.

--also adds another build of the shell (an earlier one, say) under a name
of its own, so that a change is measured against what it replaces in the
same run.

Per contender and run:
  - PSS of every process of its cgroup after page 1 and at each point;
  - CPU time of the cgroup from page 1 to the end of the chain;
  - processes, and open file descriptors of each process (summed by kind),
    after page 1 and at the end;
  - back from the idle page to the last lesson (Alt+Left; not the bare
    window): the time until the window shows its title again, and whether
    its document came back from memory or was loaded again;
  - minimized for --idle-s on a page with a CSS animation and a 1 s timer:
    the cgroup's CPU use and the UI process's wakeups (voluntary context
    switches of all its threads) per second.
Needs root (namespaces, cgroups). Not a test: nothing here passes or fails
on a figure.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "..", "tests", "e2e")
sys.path.insert(0, os.path.abspath(E2E))

from kelvor_e2e import sandbox  # noqa: E402
from kelvor_e2e.service import Service  # noqa: E402

UNSHARE = ["unshare", "--mount", "--net", "--pid", "--mount-proc", "--fork", "--kill-child"]
ORIGIN = "https://kelvor.ru"
CGROUP_ROOT = "/sys/fs/cgroup/cpuacct"
IMAGE_POOL = 6
PAGE_TIMEOUT_S = 30

# The flags of the start-up benchmark (bench/startup).
CHROMIUM_FLAGS = ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                  "--disable-sync", "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                  "--ozone-platform=x11", "--window-size=1280,820"]

TEXT = [
    "Сегодня мы разберём, как устроены дроби и почему их удобно складывать, приводя к общему знаменателю.",
    "Прочитайте условие задачи внимательно: в нём есть все данные, которые понадобятся для решения.",
    "Если ответ не сходится, проверьте единицы измерения и порядок действий — чаще всего ошибка именно там.",
    "В конце урока вас ждёт короткий тест из пяти вопросов и домашнее задание с проверкой преподавателем.",
    "Материалы урока можно открыть снова в любое время из раздела «Мои курсы».",
]


# ---- the lesson chain --------------------------------------------------------------

def make_media(dirpath):
    """Images of a few hundred KB and a short video, made here and now."""
    os.makedirs(dirpath, exist_ok=True)
    images = []
    for i in range(IMAGE_POOL):
        path = os.path.join(dirpath, "img-%d.jpg" % i)
        if not os.path.exists(path):
            subprocess.run(["convert", "-seed", str(i + 1), "-size", "1200x800", "plasma:fractal",
                            "-attenuate", "0.6", "+noise", "Gaussian", "-quality", "85", path], check=True)
        images.append(path)
    video = os.path.join(dirpath, "clip.webm")
    if not os.path.exists(video):
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25",
                        "-t", "4", "-c:v", "libvpx", "-b:v", "800k", "-an", video], check=True)
    return images, video


def lesson(n, pages, dwell_ms):
    video = n % 10 == 0
    after = "/idle" if n == pages else "/lesson/%d" % (n + 1)
    paragraphs = "".join("<p>%s</p>" % TEXT[(n + k) % len(TEXT)] for k in range(4))
    rows = "".join("<tr><td>%d</td><td>Задание %d.%d</td><td>%d из 10</td></tr>" % (k, n, k, (n * k) % 11)
                   for k in range(1, 9))
    media = ('<video src="/media/clip-%d.webm" autoplay muted loop width="640" height="360"></video>' % n
             if video else "")
    return """<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Урок %(n)d — Kelvor</title>
<style>body{font:16px/1.5 sans-serif;max-width:960px;margin:0 auto;padding:24px;background:#fff;color:#1c1b20}
img{max-width:100%%;height:auto;display:block;margin:16px 0}table{border-collapse:collapse;margin:16px 0}
td,th{border:1px solid #c8c8d0;padding:4px 12px}form{display:grid;gap:8px;max-width:480px}</style></head>
<body><h1>Урок %(n)d. Дроби и проценты</h1>%(p)s
<img src="/media/p%(n)d-a.jpg" width="1200" height="800" alt="Схема">%(media)s
<h2>Результаты</h2><table><tr><th>№</th><th>Задание</th><th>Баллы</th></tr>%(rows)s</table>
<img src="/media/p%(n)d-b.jpg" width="1200" height="800" alt="Пример">
<h2>Домашнее задание</h2><form><label>Имя <input name="name" value="Ученик"></label>
<label>Ответ <textarea name="answer" rows="3">3/4 + 1/8 = 7/8</textarea></label>
<select name="level"><option>Базовый</option><option selected>Средний</option></select>
<button type="button">Отправить</button></form>
<script>addEventListener("load", function () {
  setTimeout(function () { location.href = "%(after)s"; }, %(dwell)d);
});</script></body></html>""" % {"n": n, "p": paragraphs, "media": media, "rows": rows, "after": after,
                                 "dwell": dwell_ms * (3 if video else 1)}


IDLE = """<!doctype html><html lang="ru"><head><meta charset="utf-8"><title>Перерыв — Kelvor</title>
<style>body{font:16px sans-serif;background:#fff;color:#1c1b20;padding:24px}
.spin{width:48px;height:48px;border:6px solid #2B4C7E;border-top-color:transparent;border-radius:50%;
animation:spin 1s linear infinite}@keyframes spin{to{transform:rotate(360deg)}}</style></head>
<body><h1>Перерыв</h1><div class="spin"></div><p id="clock">0</p>
<script>var n = 0; setInterval(function () { document.getElementById("clock").textContent = ++n; }, 1000);</script>
</body></html>"""


def stock_service(service, pages, dwell_ms, images, video):
    image_bytes = [open(p, "rb").read() for p in images]
    video_bytes = open(video, "rb").read()
    html = "text/html; charset=utf-8"
    for n in range(1, pages + 1):
        service.files["/lesson/%d" % n] = (lesson(n, pages, dwell_ms).encode("utf-8"), html, ())
        service.revalidated.add("/lesson/%d" % n)
        for k, suffix in enumerate("ab"):
            path = "/media/p%d-%s.jpg" % (n, suffix)
            service.files[path] = (image_bytes[(2 * n + k) % len(image_bytes)], "image/jpeg", ())
            service.cacheable.add(path)
        if n % 10 == 0:
            path = "/media/clip-%d.webm" % n
            service.files[path] = (video_bytes, "video/webm", ())
            service.cacheable.add(path)
    service.files["/idle"] = (IDLE.encode("utf-8"), html, ())
    # The shell's start page moves on to the dashboard: the chain's first page.
    service.redirects["/dashboard"] = "/lesson/1"


# ---- processes ------------------------------------------------------------------

class Group:
    """A cpuacct cgroup for one contender: its processes and their CPU time."""

    def __init__(self, name):
        self.path = os.path.join(CGROUP_ROOT, name)
        os.makedirs(self.path, exist_ok=True)

    def enter(self):
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def pids(self):
        try:
            with open(os.path.join(self.path, "cgroup.procs")) as f:
                return [int(line) for line in f if line.strip()]
        except OSError:
            return []

    def cpu_s(self):
        with open(os.path.join(self.path, "cpuacct.usage")) as f:
            return int(f.read()) / 1e9

    def end(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for pid in self.pids():
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 10
            while self.pids() and time.monotonic() < deadline:
                time.sleep(0.1)
            if not self.pids():
                break
        try:
            os.rmdir(self.path)
        except OSError:
            pass


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total / 1024.0


def smaps_pss(pid):
    """(what is mapped, PSS in KiB) for each mapping of the process: a file's
    path, [heap], [anon] and so on; nothing once the process has gone."""
    out = []
    try:
        with open("/proc/%d/smaps" % pid) as f:
            name = None
            for line in f:
                head = line.split(None, 5)
                if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                    name = head[5].strip() if len(head) == 6 else "[anon]"
                    if name.startswith("/memfd:"):
                        name = "/memfd:" + name[7:].split(" ")[0]
                elif line.startswith("Pss:"):
                    out.append((name, int(line.split()[1])))
    except OSError:
        pass
    return out


def largest(entries, top=40):
    """The largest mappings of one process by PSS (KiB), grouped by what is
    mapped."""
    out = {}
    for name, kib in entries:
        out[name] = out.get(name, 0) + kib
    return dict(sorted(out.items(), key=lambda kv: -kv[1])[:top])


def read_processes(pids, ui, home):
    """One reading of a contender's processes, each one's mappings read once:
    PSS in all and by kind, the files under `home` mapped (the engine's disk
    cache hands its entries over as mapped files), each process's largest
    mappings and its open descriptors by kind."""
    maps = {pid: smaps_pss(pid) for pid in pids}
    kinds = {pid: "UI" if pid == ui else kind_of(pid) for pid in pids}
    by_kind = {}
    for pid, entries in maps.items():
        if kinds[pid] is not None:
            by_kind[kinds[pid]] = round(by_kind.get(kinds[pid], 0) + sum(kib for _, kib in entries) / 1024.0, 1)
    return {
        "processes": len(pids),
        "pss": sum(kib for entries in maps.values() for _, kib in entries) / 1024.0,
        "pss_by_kind": by_kind,
        "cache_mapped": round(sum(kib for entries in maps.values() for name, kib in entries
                                  if name.startswith(home + "/")) / 1024.0, 1),
        "mappings": {"%s %d" % (kinds[pid], pid): largest(entries) for pid, entries in maps.items()},
        "fds": fds_by_kind(pids, ui),
    }


def kind_of(pid):
    """A process's kind: the engine's process names, Chromium's --type."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            comm = f.read().strip()
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            # Chromium rewrites its command line into one string.
            args = f.read().replace(b"\0", b" ").split()
    except OSError:
        return None
    for a in args:
        if a.startswith(b"--type="):
            kind = a[7:].decode()
            if kind == "utility":
                sub = next((b.decode().split("=", 1)[1] for b in args if b.startswith(b"--utility-sub-type=")), "")
                kind = sub.rsplit(".", 1)[-1] or kind
            return kind
    return {"WebKitWebProces": "web", "WebKitNetworkPr": "network", "WebKitGPUProcess": "gpu"}.get(comm, comm)


def fds_by_kind(pids, ui):
    out = {}
    for pid in pids:
        kind = "UI" if pid == ui else kind_of(pid)
        if kind is None:
            continue
        try:
            n = len(os.listdir("/proc/%d/fd" % pid))
        except OSError:
            continue
        out.setdefault(kind, []).append(n)
    return out


def fd_targets(pid):
    """What each open descriptor of the process refers to (a path, socket:[…])."""
    out = []
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                out.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
            except OSError:
                pass
    except OSError:
        pass
    return sorted(out)


def thread_switches(pid):
    """Voluntary context switches of each thread of the process so far."""
    out = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for t in tasks:
        try:
            with open("/proc/%d/task/%s/status" % (pid, t)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        out[t] = int(line.split()[1])
        except OSError:
            pass
    return out


def wakeups_between(before, after):
    """Each sleep a thread ends is one voluntary switch; a thread that ended
    in between is left out, one that started counts from zero."""
    return sum(n - before.get(t, 0) for t, n in after.items())


def wakeups_by_thread(pid, before, after):
    """The same, by thread name: which of the UI process's threads wake."""
    out = {}
    for t, n in after.items():
        try:
            with open("/proc/%d/task/%s/comm" % (pid, t)) as f:
                name = f.read().strip()
        except OSError:
            name = "?"
        out[name] = out.get(name, 0) + n - before.get(t, 0)
    return {k: v for k, v in sorted(out.items(), key=lambda kv: -kv[1]) if v}


# ---- one contender, one run -----------------------------------------------------------

class Bench:
    def __init__(self, args, service, env, rundir):
        self.args = args
        self.service = service
        self.env = env
        self.rundir = rundir
        self.points = sorted({p for p in args.points if 1 <= p <= args.pages} | {1, args.pages})

    def command(self, kind, program, home):
        if kind == "chromium":
            return [program] + CHROMIUM_FLAGS + ["--user-data-dir=" + home + "/chromium",
                                                 "--app=" + ORIGIN + "/lesson/1"]
        if kind == "bare":
            return [program, ORIGIN + "/lesson/1"]
        return [program]

    def fresh_home(self, label):
        home = os.path.join(self.rundir, "homes", label)
        shutil.rmtree(home, ignore_errors=True)
        env = dict(self.env, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                   XDG_CACHE_HOME=home + "/.cache", XDG_STATE_HOME=home + "/.local/state")
        for k in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(env[k], mode=0o700, exist_ok=True)
        return home, env

    def trust_test_ca(self, home, env):
        """Chromium trusts its own certificate store, not the system's file."""
        db = "sql:" + os.path.join(home, ".pki", "nssdb")
        os.makedirs(os.path.join(home, ".pki", "nssdb"), exist_ok=True)
        subprocess.run(["certutil", "-d", db, "-N", "--empty-password"], env=env, check=True)
        subprocess.run(["certutil", "-d", db, "-A", "-t", "C,,", "-n", "kelvor-usage-ca", "-i",
                        self.args.ca], env=env, check=True)

    def wait_path(self, mark, path, timeout=PAGE_TIMEOUT_S, proc=None):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if any(r["path"] == path for r in self.service.since(mark)):
                return True
            if proc is not None and proc.poll() is not None:
                raise RuntimeError("the program ended with status %s" % proc.returncode)
            time.sleep(0.05)
        raise RuntimeError("no request for %s within %d s" % (path, timeout))

    def window_of(self, pid, env):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
            if out:
                return out[-1]
            time.sleep(0.2)
        raise RuntimeError("no window of %d" % pid)

    def back(self, win, env, mark):
        """Alt+Left from the idle page: how long until the window shows the
        last lesson's title again, and whether its document came back from
        the engine's memory (no request for it) or was loaded again."""
        last = "/lesson/%d" % self.args.pages
        subprocess.run(["xdotool", "windowactivate", "--sync", win], env=env, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        asked = self.service.mark()
        t0 = time.monotonic()
        subprocess.run(["xdotool", "key", "alt+Left"], env=env, timeout=20)
        back_ms = None
        while time.monotonic() - t0 < 10:
            title = subprocess.run(["xdotool", "getwindowname", win], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True).stdout
            if "Урок %d" % self.args.pages in title:
                back_ms = (time.monotonic() - t0) * 1000.0
                break
            time.sleep(0.005)
        reloaded = any(r["path"] == last for r in self.service.since(asked))
        return {"back_ms": back_ms, "back_reloaded": reloaded}

    def measure(self, kind, program, label):
        home, env = self.fresh_home(label)
        if kind == "chromium":
            self.trust_test_ca(home, env)
        group = Group("kelvor-usage-%s-%d" % (label, os.getpid()))
        log = open(os.path.join(self.rundir, label + ".stderr"), "w")
        mark = self.service.mark()
        proc = subprocess.Popen(self.command(kind, program, home), env=env, cwd=home, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, preexec_fn=group.enter, start_new_session=True)
        sample = {"label": label, "kind": kind, "pss": {}}
        try:
            # Page 1 has loaded (and stayed its while) once page 2 is asked for.
            self.wait_path(mark, "/lesson/2" if self.args.pages > 1 else "/idle", 90, proc)
            t_first = time.monotonic()
            first = read_processes(group.pids(), proc.pid, home)
            sample["pss"][1] = first["pss"]
            sample["pss_by_kind"] = {1: first["pss_by_kind"]}
            sample["cache_mapped"] = {1: first["cache_mapped"]}
            sample["mappings_start"] = first["mappings"]
            cpu0 = group.cpu_s()
            sample["processes_start"] = first["processes"]
            sample["fds_start"] = first["fds"]
            ui_fds = fd_targets(proc.pid)
            last = first
            for p in self.points[1:]:
                nxt = "/idle" if p == self.args.pages else "/lesson/%d" % (p + 1)
                self.wait_path(mark, nxt, PAGE_TIMEOUT_S * (p - 1) + 60, proc)
                last = read_processes(group.pids(), proc.pid, home)
                sample["pss"][p] = last["pss"]
                sample["pss_by_kind"][p] = last["pss_by_kind"]
                sample["cache_mapped"][p] = last["cache_mapped"]
                sample.setdefault("fds_at", {})[p] = {k: sum(v) for k, v in last["fds"].items()}
            sample["chain_cpu_s"] = group.cpu_s() - cpu0
            sample["chain_s"] = time.monotonic() - t_first
            sample["processes_end"] = last["processes"]
            sample["mappings_end"] = last["mappings"]
            sample["fds_end"] = last["fds"]
            later = fd_targets(proc.pid)
            for target in ui_fds:
                if target in later:
                    later.remove(target)
            sample["ui_fds_opened"] = later   # opened over the chain and still open
            # The idle page: settle, go back a page (the bare window has no
            # key for it), settle again, minimize, then a quiet stretch.
            time.sleep(3)
            win = self.window_of(proc.pid, env)
            if kind != "bare":
                sample.update(self.back(win, env, mark))
                time.sleep(3)
            subprocess.run(["xdotool", "windowminimize", "--sync", win], env=env, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(3)
            cpu_a, wake_a, t_a = group.cpu_s(), thread_switches(proc.pid), time.monotonic()
            time.sleep(self.args.idle_s)
            cpu_b, wake_b, t_b = group.cpu_s(), thread_switches(proc.pid), time.monotonic()
            sample["idle_cpu_pct"] = 100.0 * (cpu_b - cpu_a) / (t_b - t_a)
            sample["ui_wakeups_s"] = wakeups_between(wake_a, wake_b) / (t_b - t_a)
            sample["ui_wakeups_by_thread"] = wakeups_by_thread(proc.pid, wake_a, wake_b)
            sample["pss_idle"] = pss_mib(group.pids())
            return sample
        finally:
            group.end()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                pass
            log.close()
            shutil.rmtree(home, ignore_errors=True)


# ---- report ------------------------------------------------------------------------

def span(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "–"
    lo, hi = min(values), max(values)
    return fmt % lo if fmt % lo == fmt % hi else (fmt % lo) + "–" + (fmt % hi)


def fds_text(start, end):
    kinds = sorted(set(start) | set(end), key=lambda k: (k != "UI", k))
    parts = []
    for k in kinds:
        a, b = start.get(k, []), end.get(k, [])
        count = "" if max(len(a), len(b)) <= 1 else "×%s" % (len(a) if len(a) == len(b) else "%d→%d" % (len(a), len(b)))
        parts.append("%s%s %d→%d" % (k, count, sum(a), sum(b)))
    return ", ".join(parts)


def report(samples, points, pages, idle_s):
    labels = []
    for s in samples:
        if s["label"].rsplit("-", 1)[0] not in labels:
            labels.append(s["label"].rsplit("-", 1)[0])
    head = ["", "PSS after page 1"] + ["page %d" % p for p in points[1:]] + [
        "growth", "CPU over the chain", "processes", "back", "idle CPU", "UI wakeups/s"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for name in labels:
        runs = [s for s in samples if s["label"].rsplit("-", 1)[0] == name]
        row = [name, span([r["pss"].get(1) for r in runs], "%.0f") + " MiB"]
        row += [span([r["pss"].get(p) for r in runs], "%.0f") for p in points[1:]]
        row.append(span([r["pss"][pages] / r["pss"][1] for r in runs if r["pss"].get(1)], "%.2f") + "×")
        row.append(span([r["chain_cpu_s"] for r in runs], "%.1f") + " s")
        row.append(span([r["processes_start"] for r in runs], "%d") + "→" + span([r["processes_end"] for r in runs], "%d"))
        backs = [r for r in runs if r.get("back_ms") is not None]
        row.append("–" if not backs else span([r["back_ms"] for r in backs], "%.0f") + " ms" + (
            " (loaded again)" if any(r["back_reloaded"] for r in backs) else " (kept)"))
        row.append(span([r["idle_cpu_pct"] for r in runs], "%.1f") + " %")
        row.append(span([r["ui_wakeups_s"] for r in runs], "%.1f"))
        lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    lines.append("Open file descriptors after page 1 → at the end, summed by kind of process:")
    for s in samples:
        lines.append("  %-12s %s" % (s["label"], fds_text(s["fds_start"], s["fds_end"])))
    lines.append("")
    lines.append("PSS by kind of process (MiB) after page 1 → at the end:")
    for s in samples:
        first, last = s["pss_by_kind"].get(1, {}), s["pss_by_kind"].get(pages, {})
        kinds = sorted(set(first) | set(last), key=lambda k: (k != "UI", k))
        mapped = s.get("cache_mapped", {})
        lines.append("  %-12s %s; cache files mapped %.0f→%.0f" % (
            s["label"], ", ".join("%s %.0f→%.0f" % (k, first.get(k, 0), last.get(k, 0)) for k in kinds),
            mapped.get(1, 0), mapped.get(pages, 0)))
    lines.append("")
    lines.append("The UI process's wakeups while minimized, by thread:")
    for s in samples:
        lines.append("  %-12s %s" % (s["label"], ", ".join("%s %d" % kv for kv in s.get("ui_wakeups_by_thread", {}).items())
                                      or "none"))
    lines.append("")
    lines.append("Chain of %d pages; idle: %d s minimized; CPU in seconds of one core; PSS of every process "
                 "of the contender's cgroup." % (pages, idle_s))
    return "\n".join(lines)


# ---- the two halves -----------------------------------------------------------------

def inside(args):
    rundir = args.rundir
    certs = {"ca": args.ca, "cert": os.path.join(rundir, "certs", "server.crt"),
             "key": os.path.join(rundir, "certs", "server.key")}
    sandbox.enter_network()
    keep = [rundir, HERE, E2E, sys.executable] + [p for p in (args.shell, args.bare, args.chromium) if p] + [
        program for _, program in args.also]
    sandbox.enter_filesystem(rundir, certs, private_tmp=True, keep_paths=keep)
    service = Service(os.path.join(rundir, "requests.jsonl"), certs["cert"], certs["key"])
    images, video = make_media(os.path.join(rundir, "media"))
    stock_service(service, args.pages, args.dwell_ms, images, video)
    service.up()
    procs = sandbox.Processes()
    try:
        base, _ = sandbox.make_home(rundir)
        env = sandbox.desktop_env(procs, rundir, base)
        sandbox.start_window_manager(procs, rundir, env)
        contenders = [("shell", "shell", args.shell)] + [("shell", name, program) for name, program in args.also]
        if args.bare:
            contenders.append(("bare", "bare", args.bare))
        if args.chromium:
            contenders.append(("chromium", "chromium", args.chromium))
        bench = Bench(args, service, env, rundir)
        samples = []
        for run in range(1, args.runs + 1):
            for k in range(len(contenders)):
                kind, name, program = contenders[(k + run - 1) % len(contenders)]   # each run starts with the next
                label = "%s-%d" % (name, run)
                t0 = time.monotonic()
                try:
                    s = bench.measure(kind, program, label)
                except Exception as e:   # one failed contender does not lose the others' figures
                    print("%s: %s" % (label, e), flush=True)
                    continue
                samples.append(s)
                print("%-11s %s  chain %.0f s, CPU %.1f s, idle %.1f %%, UI wakeups %.2f/s  (%.0f s)" % (
                    label, " ".join("p%d %.0f" % (p, v) for p, v in sorted(s["pss"].items())), s["chain_s"],
                    s["chain_cpu_s"], s["idle_cpu_pct"], s["ui_wakeups_s"], time.monotonic() - t0), flush=True)
        with open(os.path.join(rundir, "samples.json"), "w") as f:
            json.dump(samples, f, indent=1)
        print()
        print(report(samples, bench.points, args.pages, args.idle_s))
        return 0 if samples else 1
    finally:
        service.down()
        procs.stop_all()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--shell", required=True)
    ap.add_argument("--also", action="append", default=[], metavar="NAME=PROGRAM",
                    help="another build of the shell, measured under NAME")
    ap.add_argument("--bare")
    ap.add_argument("--chromium")
    ap.add_argument("--pages", type=int, default=200)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--points", default="1,50,100,200", help="pages after which PSS is read")
    ap.add_argument("--dwell-ms", type=int, default=500, help="how long a page stays after it loads")
    ap.add_argument("--idle-s", type=int, default=60)
    ap.add_argument("--rundir", default=os.path.join(os.getcwd(), "usage-run"))
    ap.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--ca", help=argparse.SUPPRESS)
    args = ap.parse_args()
    args.points = [int(p) for p in str(args.points).split(",") if p.strip()]
    for name in ("shell", "bare", "chromium"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    args.rundir = os.path.abspath(args.rundir)
    also = []
    for given in args.also:
        name, sep, program = given.partition("=")
        if not sep or not name or not program or not all(c.isalnum() or c in "_-" for c in name) or name in (
                "shell", "bare", "chromium"):
            ap.error("--also takes NAME=PROGRAM, NAME of letters, digits, - and _ other than shell, bare, chromium: "
                     + given)
        also.append((name, os.path.abspath(program)))
    args.also = also
    if args.inside:
        sys.exit(inside(args))
    if os.geteuid() != 0:
        sys.exit("the benchmark needs root (private namespaces, cgroups)")
    os.makedirs(args.rundir, exist_ok=True)
    certs = sandbox.make_certificates(os.path.join(args.rundir, "certs"))
    argv = [sys.executable, os.path.abspath(__file__), "--inside", "--ca", certs["ca"], "--shell", args.shell,
            "--pages", str(args.pages), "--runs", str(args.runs), "--points", ",".join(map(str, args.points)),
            "--dwell-ms", str(args.dwell_ms), "--idle-s", str(args.idle_s), "--rundir", args.rundir]
    for name in ("bare", "chromium"):
        if getattr(args, name):
            argv += ["--" + name, getattr(args, name)]
    for name, program in args.also:
        argv += ["--also", name + "=" + program]
    sys.exit(subprocess.run(UNSHARE + argv, stdin=subprocess.DEVNULL).returncode)


if __name__ == "__main__":
    main()
