"""The shell as a screen reader meets it: its tree over the accessibility
bus, the events that bus carries, and searches in them."""

import json
import os
import subprocess

from .desktop import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "atspi_tree.py")


def tree(run, app):
    """The application's nodes (start it with run.a11y_env()), or None."""
    out = subprocess.run(["/usr/bin/python3", TOOL, "tree", str(app.pid)], env=run.env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
    return json.loads(out.stdout or "null")


def nodes(node, path=()):
    """Every node below node, each with the nodes above it (outermost first)."""
    if node is None:
        return
    yield node, path
    for child in node["children"]:
        yield from nodes(child, path + (node,))


def find(root, **want):
    """The nodes whose fields equal want (states: those states among theirs)."""
    def matches(n):
        for k, v in want.items():
            if k == "states":
                if not set(v) <= set(n["states"]):
                    return False
            elif n.get(k) != v:
                return False
        return True
    return [n for n, _ in nodes(root) if matches(n)]


def wait_node(run, app, what, timeout=20, **want):
    """Waits until the tree has a node like want; returns it."""
    found = wait_for(lambda: find(tree(run, app), **want), timeout, what, interval=0.5)
    return found[0]


def focused_document(root):
    """The focused document of the page, if the page has the keyboard."""
    docs = find(root, role="document web", states=["focused"])
    return docs[0] if docs else None


def focused_widgets(root):
    """The shell's own widgets with the keyboard: the deepest focused nodes outside the page."""
    out = []
    for n, path in nodes(root):
        if "focused" in n["states"] and not any(p["role"] == "document web" for p in path) \
                and n["role"] != "document web" and not any("focused" in c["states"] for c, _ in nodes(n) if c is not n):
            out.append((n, path))
    return out


def wait_document_focused(run, app, what, timeout=15):
    """Waits until the page's document has the keyboard and no widget of the
    shell has it; on a timeout says what has."""
    last = []

    def check():
        root = tree(run, app)
        widgets = focused_widgets(root)
        last[:] = [(n["role"], n["name"]) for n, _ in widgets]
        return focused_document(root) is not None and not widgets
    try:
        wait_for(check, timeout, what, interval=0.5)
    except AssertionError as e:
        raise AssertionError("%s; the shell's widgets with the keyboard: %r" % (e, last))


class Watch:
    """The focus and live-region events of the run's bus from now on."""

    def __init__(self, run, app):
        self.path = os.path.join(run.dir, "atspi-events-%d.jsonl" % app.pid)
        self.proc = run.procs.start(["/usr/bin/python3", TOOL, "watch", str(app.pid), self.path], env=run.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def events(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def announced(self, text):
        """Events a screen reader reads out as a live region's news: a node
        added to, or text put into, a node inside a live region."""
        out = []
        for e in self.events():
            source = e["source"] or {}
            if not source.get("live"):
                continue
            if e["type"].startswith("object:children-changed:add") and e["added"] and \
                    text in (e["added"]["text"] or e["added"]["name"]):
                out.append(e)
            elif e["type"].startswith("object:text-changed:insert") and text in source.get("text", ""):
                out.append(e)
        return out

    def wait_announced(self, text, timeout=20):
        return wait_for(lambda: self.announced(text), timeout, "a screen reader to be told %r" % text, interval=0.3)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)
