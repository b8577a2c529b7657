// Printing a page: the print dialog proposes, for a print to a file, the
// learner's own folder and the page's title as the file's name.
#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class Printing {
 public:
  // `hooks` are the window's, which outlive this. Every print of the page
  // (window.print(), the print key) raises the view's "print".
  Printing(WebKitWebView* view, const WindowHooks& hooks);
  Printing(const Printing&) = delete;
  Printing& operator=(const Printing&) = delete;

 private:
  friend struct PrintSignals;
  const WindowHooks& hooks_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
