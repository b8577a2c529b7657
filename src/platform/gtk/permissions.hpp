// What pages may use beyond themselves: notifications for the service
// without a question, camera and microphone after one, nothing else.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class Permissions {
 public:
  Permissions(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window);
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

 private:
  friend struct PermissionSignals;
  WebKitWebView* view_;
  GtkWindow* window_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
