#!/usr/bin/python3
"""What a screen reader gets of one application over the accessibility bus.

  atspi_tree.py tree PID          prints the application as nested JSON: each
                                  node's role, name, text, states and live setting
  atspi_tree.py watch PID FILE    writes the application's focus and live-region
                                  events to FILE, one JSON line each, until ended

The engine reports events only of the nodes a reader has asked about, so the
watcher reads the whole tree once a second, as a screen reader does."""
import json
import sys
import time

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

STATES = ("focused", "selected", "showing", "visible", "active")


def text_of(node):
    try:
        if "Text" not in node.get_interfaces():
            return ""
        return node.get_text(0, node.get_character_count()) or ""
    except Exception:
        return ""


def describe(node):
    try:
        states = node.get_state_set()
        attrs = node.get_attributes() or {}
        return {"role": node.get_role_name(), "name": node.get_name() or "", "text": text_of(node)[:400],
                "description": node.get_description() or "",
                "states": [s for s in STATES if states.contains(getattr(Atspi.StateType, s.upper()))],
                "live": attrs.get("container-live", "")}
    except Exception:
        return None


def tree(node, depth=0):
    out = describe(node)
    if out is None:
        return None
    out["children"] = []
    if depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                sub = tree(child, depth + 1)
                if sub is not None:
                    out["children"].append(sub)
    return out


def application(pid):
    desktop = Atspi.get_desktop(0)
    for a in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(a)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def watch(pid, path):
    out = open(path, "a", buffering=1, encoding="utf-8")

    def on_event(event):
        # Every application on the run's bus is the shell's: its UI
        # process and the web process whose page it embeds.
        data = event.any_data if isinstance(event.any_data, Atspi.Accessible) else None
        out.write(json.dumps({"t": time.time(), "type": event.type, "detail1": event.detail1,
                              "source": describe(event.source), "added": describe(data) if data else None},
                             ensure_ascii=False) + "\n")

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:children-changed:add", "object:text-changed:insert", "object:state-changed:focused"):
        listener.register(kind)

    def touch():
        app = application(pid)
        if app is not None:
            tree(app)
        return True
    touch()
    GLib.timeout_add(1000, touch)
    Atspi.event_main()


if __name__ == "__main__":
    if sys.argv[1] == "tree":
        app = application(int(sys.argv[2]))
        print(json.dumps(tree(app) if app is not None else None, ensure_ascii=False))
    else:
        watch(int(sys.argv[2]), sys.argv[3])
