#!/usr/bin/python3
"""Prints, as JSON, every top-level window that the accessibility bus knows:
its application, role, name and the texts of its labels. Used to read what a
dialog says, which no X property carries."""
import json
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def texts(node, out, depth=0):
    if depth > 30:
        return
    try:
        role = node.get_role_name()
        name = node.get_name()
    except Exception:
        return
    if role in ("label", "text", "static") and name:
        out.append(name)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            texts(child, out, depth + 1)


windows = []
desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    if app is None:
        continue
    for w in range(app.get_child_count()):
        win = app.get_child_at_index(w)
        if win is None:
            continue
        found = []
        texts(win, found)
        windows.append({"app": app.get_name(), "role": win.get_role_name(), "name": win.get_name(), "texts": found})
print(json.dumps(windows, ensure_ascii=False))
