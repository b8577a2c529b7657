// The keyboard's way round the window: F6 and Shift+F6 go from one part of
// it to the next (the menu bar, the find bar and the notices above the page,
// the page), and the page takes the focus into its document whenever it gets
// the keyboard, so that a screen reader is told the document has it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

// The part F6 (forwards) or Shift+F6 goes to among `count` parts, from the
// one that has the keyboard (none: from outside them all).
std::size_t next_part(std::size_t count, std::optional<std::size_t> current, bool backwards);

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
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
