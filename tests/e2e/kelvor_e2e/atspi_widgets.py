#!/usr/bin/python3
"""Prints, as JSON, the labels and buttons of one application's windows on
the accessibility bus: role, name, whether they are on screen, and their
extents in screen coordinates. Used to count and reach a window's notices.

  atspi_widgets.py PID [ROLE]

With ROLE, only the windows of that role ("dialog", "alert"): a window whose
web page is held by a dialog of its own would not answer.
"""
import json
import sys

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ROLES = ("label", "push button", "menu", "menu item", "check menu item", "radio menu item")


def walk(node, out, depth=0):
    if depth > 40:
        return
    try:
        role = node.get_role_name()
        name = node.get_name()
        states = node.get_state_set()
    except Exception:
        return
    if role in ROLES:
        showing = states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)
        try:
            e = node.get_extents(Atspi.CoordType.SCREEN)
            box = [e.x, e.y, e.width, e.height]
        except Exception:
            box = None
        out.append({"role": role, "name": name, "showing": showing, "box": box})
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, out, depth + 1)


pid = int(sys.argv[1])
only = sys.argv[2] if len(sys.argv) > 2 else None
found = []
desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    if app is None or app.get_process_id() != pid:
        continue
    for w in range(app.get_child_count()):
        win = app.get_child_at_index(w)
        if win is not None and (only is None or win.get_role_name() == only):
            walk(win, found)
print(json.dumps(found, ensure_ascii=False))
