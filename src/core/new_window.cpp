// Requests for a new window: only a user's reaches the hook; the engine never
// opens the window itself.

#include "core/new_window.hpp"

#include "core/navigation.hpp"

namespace kelvor {

platform::NewWindowResponse request_new_window(platform::Application& app, const Url& url, NewWindowStart start) {
  if (start == NewWindowStart::User) (void)handle_new_window(app, url);
  return platform::NewWindowResponse::Deny;
}

}  // namespace kelvor
