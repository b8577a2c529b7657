// The keyboard's way round the window: F6 and Shift+F6 go from one part of
// it to the next (the menu bar, the find bar and the notices above the page,
// the page), and the page takes the focus into its document whenever it gets
// the keyboard, so that a screen reader is told the document has it. And no
// key meant for the page is lost when the keyboard moves off it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <optional>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

// The part F6 (forwards) or Shift+F6 goes to among `count` parts, from the
// one that has the keyboard (none: from outside them all).
std::size_t next_part(std::size_t count, std::optional<std::size_t> current, bool backwards);

// A key press as the view got it: its copy that the engine hands back is the same.
struct KeyStamp {
  guint32 time = 0;
  guint keyval = 0;
  guint16 code = 0;
  bool operator==(const KeyStamp&) const = default;
};

// The keys the view has passed to the page and may get back. The engine gives
// an unhandled key back to the window a second time and lets the view's next
// key go by the page, taking it for that one; if the keyboard has moved off
// the view meanwhile (Ctrl+F's find bar took it before the page had answered
// about the Ctrl), the key given back never reaches the view, and the next
// key typed on the page is lost. Such a key is handed to the view first.
class KeysAtPage {
 public:
  // A key press reached the view: true when it is one coming back.
  bool reached_view(const KeyStamp& key);
  // Whether a key press is one the view passed to the page (and not back yet).
  bool passed(const KeyStamp& key) const;

 private:
  std::deque<KeyStamp> passed_;  // a page that takes a key never gives it back
};

// A widget's name for screen readers.
void set_accessible_name(GtkWidget* widget, const char* name);
// Names the buttons under `root` that show only an icon, except `named`.
void name_icon_buttons(GtkWidget* root, const char* name, const std::vector<GtkWidget*>& named = {});

class KeyboardFocus {
 public:
  // `box` holds the window's parts top to bottom; the children of a box
  // inside it (the notices) are parts of their own.
  KeyboardFocus(GtkWindow* window, GtkBox* box, WebKitWebView* view);
  KeyboardFocus(const KeyboardFocus&) = delete;
  KeyboardFocus& operator=(const KeyboardFocus&) = delete;

  void set_menu_bar(GtkWidget* menu_bar);

 private:
  friend struct FocusSignals;
  std::vector<GtkWidget*> parts() const;
  void cycle(bool backwards, GtkWidget* from);
  void enter(GtkWidget* part);
  void focus_document();

  GtkWindow* window_;
  GtkBox* box_;
  WebKitWebView* view_;
  GtkWidget* menu_bar_ = nullptr;
  KeysAtPage keys_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
