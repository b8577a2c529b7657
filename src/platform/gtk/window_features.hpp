// What the engine does not do by itself and a learner expects of the window:
// asking the page before it closes, recovering from a crashed web process,
// a page's own fullscreen. One per window; it connects its own signals.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gtk/engine_policy.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class ShellApp;

class WindowFeatures {
 public:
  WindowFeatures(GtkWindow* window, WebKitWebView* view);
  ~WindowFeatures();
  WindowFeatures(const WindowFeatures&) = delete;
  WindowFeatures& operator=(const WindowFeatures&) = delete;

  // On a request to close: true when the page is asked first (its
  // beforeunload, through the engine's own question); the window closes
  // again by itself once the page lets the user go.
  bool ask_page_before_closing();

  // The navigation that asks the page on leaving is let through here: true
  // when the decision was this window's leave and has been taken.
  bool take_leave_decision(WebKitPolicyDecision* decision);

  // A failed main-frame load: true when a local notice with "Повторить"
  // took the engine's place (network and certificate failures).
  bool show_load_failure(const char* uri, const GError* error);

  // A page's fullscreen (a video) is not the window's own: from its start
  // until the window has left it, the window's geometry is what it was.
  bool page_fullscreen() const { return geometry_held_; }
  // The window's own fullscreen as the menu set it; it outlives a page's.
  void set_window_fullscreen(bool on) { window_fullscreen_ = on; }
  bool window_fullscreen() const { return window_fullscreen_; }
  void set_menu_bar(GtkWidget* menu_bar);

 private:
  friend struct FeatureSignals;
  void show_notice(LoadFailure failure, const char* uri);
  void let_go();
  GtkWindow* window_;      // the ShellWindow owns both
  WebKitWebView* view_;
  GtkWidget* menu_bar_ = nullptr;
  bool leaving_ = false;
  bool page_let_go_ = false;
  bool page_fullscreen_ = false;
  bool geometry_held_ = false;
  bool window_fullscreen_ = false;
  std::int64_t last_crash_us_ = 0;
  // Answers that come after the window is gone find it expired.
  std::shared_ptr<WindowFeatures*> self_ = std::make_shared<WindowFeatures*>(this);
  std::vector<SignalConnection> signals_;
};

// Spell checking in text fields, in the system's languages.
void set_up_spelling(WebKitWebContext* context);

// "Выйти из Kelvor": every window asks its page, as closing it would.
void leave_through_pages(ShellApp& app);

}  // namespace kelvor::platform::gtk
