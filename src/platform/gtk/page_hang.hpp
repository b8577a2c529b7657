// A page whose web process stops answering: the engine's word goes to the
// shell's rule, and its question, its reload and its checks are carried out.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class PageHang {
 public:
  // All of them belong to the window and outlive this.
  PageHang(WebKitWebView* view, GtkWindow* window, const WindowHooks& hooks);
  ~PageHang();
  PageHang(const PageHang&) = delete;
  PageHang& operator=(const PageHang&) = delete;

 private:
  friend struct PageHangSignals;
  void tell(HangEvent event);
  void apply(const HangStep& step);
  void take_back_question();
  WebKitWebView* view_;
  GtkWindow* window_;
  const WindowHooks& hooks_;
  GWeakPtr<GtkWidget> question_;
  unsigned asked_ = 0;  // the question whose answer counts
  bool reloading_ = false;
  SourceId check_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
