#!/usr/bin/python3
"""A bare GTK 3 information dialog, to prove that the harness reads dialog
texts over the accessibility bus."""
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

d = Gtk.MessageDialog(message_type=Gtk.MessageType.INFO, buttons=Gtk.ButtonsType.OK,
                      text="Name: Kelvor\nVersion: 0.1.0\n")
d.set_title("About Kelvor")
d.connect("response", Gtk.main_quit)
d.show_all()
Gtk.main()
