// A page's requests for devices and notifications, carried to the shell's
// permission hook and its answer carried out.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

class Permissions {
 public:
  // `entry` is the window's, which outlives this.
  Permissions(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window, const WindowEntry& entry);
  ~Permissions();
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

 private:
  friend struct PermissionSignals;
  GtkWindow* window_;
  const WindowEntry& entry_;
  // The origins of the frames the page has run script in since its load
  // began: the engine does not say which of them, or the page, asks.
  std::vector<std::string> frame_origins_;
  // Ends the questions to the web process that are still out.
  GObjectPtr<GCancellable> cancel_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
