// A web process that ended without being asked to: the shell answers with a
// reload or a page of its own, shown under the crashed page's address.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_fullscreen.hpp"
#include "platform/gtk/page_leave.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class CrashRecovery {
 public:
  // All of them belong to the window and outlive this.
  CrashRecovery(WebKitWebView* view, const WindowHooks& hooks, PageLeave& leave, PageFullscreen& fullscreen);
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

 private:
  friend struct CrashSignals;
  const WindowHooks& hooks_;
  PageLeave& leave_;
  PageFullscreen& fullscreen_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
