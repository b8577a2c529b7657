// A page's own alert, confirm and prompt, and the file chooser of its file
// input, shown as the shell's Russian dialogs in place of the engine's
// English ones.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class PageDialogs {
 public:
  // `hooks` are the window's, which outlive this.
  PageDialogs(GtkWindow* window, WebKitWebView* view, const WindowHooks& hooks);
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

 private:
  friend struct PageDialogSignals;
  GtkWindow* window_;  // the ShellWindow owns both
  const WindowHooks& hooks_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
