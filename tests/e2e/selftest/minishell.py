#!/usr/bin/python3
"""A bare GTK 3 + WebKitGTK window that opens the stand-in's dashboard with the
desktop token in its user agent and follows the page title. It proves the
harness (namespaces, certificates, names, the stand-in, the display) without
the shell itself."""
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

win = Gtk.Window(title="Kelvor")
win.set_default_size(1280, 820)
view = WebKit2.WebView()
settings = view.get_settings()
settings.set_user_agent(settings.get_user_agent() + " KelvorDesktop/0.1.0")
view.connect("notify::title", lambda v, _: win.set_title(v.get_title() or "Kelvor"))
win.add(view)
win.connect("destroy", Gtk.main_quit)
view.load_uri("https://kelvor.ru/dashboard")
win.show_all()
Gtk.main()
