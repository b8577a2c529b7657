// A main-frame load that failed: the engine's error in the seam's words, and
// the page the shell answers with shown in its place.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

// The engine's, GIO's, the resolver's and TLS's error codes as the seam's kind.
LoadErrorKind load_error_kind(const GError* error);

class LoadFailures {
 public:
  // `hooks` are the window's, which outlive this.
  LoadFailures(WebKitWebView* view, const WindowHooks& hooks);
  LoadFailures(const LoadFailures&) = delete;
  LoadFailures& operator=(const LoadFailures&) = delete;

  // True when the shell's page took the engine's place.
  bool show(const char* uri, const GError* error);

 private:
  friend struct LoadFailureSignals;
  bool show(const char* uri, LoadErrorKind kind);
  WebKitWebView* view_;
  const WindowHooks& hooks_;
  std::vector<SignalConnection> signals_;
};

}  // namespace kelvor::platform::gtk
