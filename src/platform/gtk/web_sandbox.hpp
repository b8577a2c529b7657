// The engine's sandbox for the web processes: bubblewrap, with the filtering
// D-Bus proxy in front of the session bus. Web content (the service, the
// payment provider, foreign frames) then sees the system read-only and none
// of the learner's files.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class WebSandbox {
 public:
  // Runs bubblewrap once as the engine would, without waiting for it: where
  // the kernel or a security module refuses the namespaces, the engine's web
  // process would fail to start and every page would be a crash.
  void probe();
  // Waits for the probe, then turns the sandbox on with `extension_dir`
  // readable inside it, or says on stderr why pages run outside it.
  void apply(WebKitWebContext* context, const std::string& extension_dir);

 private:
  GObjectPtr<GSubprocess> probe_;
  std::string refused_;
};

}  // namespace kelvor::platform::gtk
