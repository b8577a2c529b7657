// Requests for a new window: only a user's reaches the hook; the engine never
// opens the window itself.

#include "core/new_window.hpp"

namespace kelvor {

platform::NewWindowResponse request_new_window(const platform::WindowHooks& hooks, const Url& url,
                                               NewWindowStart start) {
  if (start == NewWindowStart::User && hooks.new_window) (void)hooks.new_window(url);
  return platform::NewWindowResponse::Deny;
}

}  // namespace kelvor
