// A page's own fullscreen (a video): not the window's. From its start until
// the window has left it, the window's geometry is what it was, and the
// window's own fullscreen, as the menu set it, outlives it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class PageFullscreen {
 public:
  PageFullscreen(GtkWindow* window, WebKitWebView* view);
  PageFullscreen(const PageFullscreen&) = delete;
  PageFullscreen& operator=(const PageFullscreen&) = delete;

  bool page_fullscreen() const { return geometry_held_; }
  void set_window_fullscreen(bool on) { window_fullscreen_ = on; }
  bool window_fullscreen() const { return window_fullscreen_; }
  // The menu bar is hidden while a page is fullscreen.
  void set_menu_bar(GtkWidget* menu_bar);
  // The page went (its web process ended): its fullscreen goes with it.
  void page_gone();

 private:
  friend struct FullscreenSignals;
  void leave_page_fullscreen();
  GtkWindow* window_;  // the ShellWindow owns it
  GtkWidget* menu_bar_ = nullptr;
  bool page_fullscreen_ = false;
  bool geometry_held_ = false;
  bool window_fullscreen_ = false;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
