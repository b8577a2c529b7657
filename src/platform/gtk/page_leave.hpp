// Closing the window asks the page first, as leaving it would: the page's
// beforeunload, with the shell's question in place of the engine's.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class ShellApp;

class PageLeave {
 public:
  // `hooks` are the window's, which outlive this.
  PageLeave(GtkWindow* window, WebKitWebView* view, const WindowHooks& hooks);
  PageLeave(const PageLeave&) = delete;
  PageLeave& operator=(const PageLeave&) = delete;

  // On a request to close: true when the page is asked first; the window
  // closes again by itself once the page lets the user go.
  bool ask_page_before_closing();

  // The navigation that asks the page on leaving is let through here: true
  // when the decision was this window's leave and has been taken.
  bool take_leave_decision(WebKitPolicyDecision* decision);

  // The page is being asked; it cannot hold the window if it stops answering.
  bool leaving() const { return leaving_; }
  // Closes the window without asking the page again.
  void let_go();

 private:
  friend struct LeaveSignals;
  GtkWindow* window_;  // the ShellWindow owns both
  WebKitWebView* view_;
  const WindowHooks& hooks_;
  bool leaving_ = false;
  bool page_let_go_ = false;
  // Answers that come after the window is gone find it expired.
  std::shared_ptr<PageLeave*> self_ = std::make_shared<PageLeave*>(this);
  std::vector<SignalConnection> signals_;
};

// "Выйти из Kelvor": every window asks its page, as closing it would.
void leave_through_pages(ShellApp& app);

}  // namespace kelvor::platform::gtk
