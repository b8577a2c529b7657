// The backend module's one exported entry point, called by the launcher.

#include "platform/gtk/module.hpp"

#include "platform/gtk/backend.hpp"

// Every other symbol of the module is hidden, so its copies of the core and
// of this backend never meet the program's.
extern "C" __attribute__((visibility("default"))) kelvor::platform::Builder* kelvor_gtk_open_backend(
    std::vector<std::string>&&, kelvor::platform::gtk::InstanceClaim* claim) {
  // The arguments went to the running instance with the claim, if at all;
  // the shell reads none of its own.
  return kelvor::platform::gtk::make_loaded_builder(claim).release();
}
