// Who may ask for a new window. The engine on Windows opens script windows
// without a gesture (its popup blocker is off), so a page's script alone
// could otherwise hand addresses to the system opener.
#pragma once

#include "platform/platform.hpp"
#include "url/url.hpp"

namespace kelvor {

using platform::NewWindowStart;

// A request for a new window as the engine reports it: one the user started
// goes to the navigation policy's new-window rule; one a script made on its
// own is dropped, as the Linux engine does. Never a second window either way.
platform::NewWindowResponse request_new_window(platform::Application& app, const Url& url, NewWindowStart start);

}  // namespace kelvor
