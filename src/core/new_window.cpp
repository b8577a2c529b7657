/*
 * Passes a user-started request to the window's hook, ignores the hook's result, and answers Deny
 * on both paths.
 */
#include "core/new_window.hpp"

namespace kelvor {

platform::NewWindowResponse request_new_window(const platform::WindowHooks& hooks, const Url& url,
                                               NewWindowStart start) {
  if (start == NewWindowStart::User && hooks.new_window) (void)hooks.new_window(url);
  return platform::NewWindowResponse::Deny;
}

}  // namespace kelvor
