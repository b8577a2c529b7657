// The page's context menu: the engine's items under the shell's labels,
// those without one left out.
#pragma once

#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class ContextMenu {
 public:
  // `hooks` are the window's, which outlive this.
  ContextMenu(WebKitWebView* view, const WindowHooks& hooks);
  ContextMenu(const ContextMenu&) = delete;
  ContextMenu& operator=(const ContextMenu&) = delete;

 private:
  friend struct ContextMenuSignals;
  const WindowHooks& hooks_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
