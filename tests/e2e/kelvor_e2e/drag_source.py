#!/usr/bin/python3
"""A file manager's window, as far as dragging goes: one button that drags
the files given on the command line (text/uri-list, as file managers offer
them). The harness presses on it and lets go over the shell's window."""
import sys

import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

uris = [Gio.File.new_for_path(p).get_uri() for p in sys.argv[1:]]
win = Gtk.Window(title="kelvor-e2e-drag-source")
win.set_default_size(240, 160)
button = Gtk.Button(label="drag me")
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
button.drag_source_add_uri_targets()
button.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris(uris))
win.add(button)
win.connect("destroy", Gtk.main_quit)
win.move(0, 0)
win.show_all()
Gtk.main()
