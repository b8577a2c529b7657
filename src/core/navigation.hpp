// Which URLs the main window shows, hands to the system or drops, and the two
// window hooks that carry the decision out.
#pragma once

#include "url/url.hpp"
#include "platform/platform.hpp"

namespace kelvor {

using platform::NavigationVerdict;
using platform::NavigationPreview;

// The two forms the local asset origin can take. A window shell serves the
// bundle under one of them; the other names someone else's server on the
// user's machine, so the policy keeps only the served one.
enum class LocalAssetForm {
  Scheme,  // LOCAL_ASSET_SCHEME://localhost
  Host,    // http on LOCAL_ASSET_HOST, port 80; https and other ports are refused
};

// The form this build's window shell serves (config::LOCAL_ASSET_ORIGIN).
LocalAssetForm served_local_asset_form();

// The service itself: https on its own hosts at the default port.
bool is_service_url(const Url& url);

// Sorts one URL. Reads and moves the payment flag: set when the window goes
// to the payment provider, cleared when it comes back to the service. The
// caller holds the flag's lock for the call and while it acts on the verdict.
NavigationVerdict classify_url(const Url& url, bool& payment_in_progress, LocalAssetForm local);
inline NavigationVerdict classify_url(const Url& url, bool& payment_in_progress) {
  return classify_url(url, payment_in_progress, served_local_asset_form());
}

// Classifies the URL under the payment lock and, for OpenExternally, hands
// its complete text to the system opener before the lock is released.
// True only for Stay. Once a decision has ended abnormally under the lock,
// every later call answers false without classifying.
bool decide_navigation(platform::Application& app, const Url& url);

// What decide_navigation would make of a URL, worked out on a copy of the
// payment flag: nothing moves and nothing is handed on. A missing state or
// the failed mark refuses everything.
NavigationPreview preview_navigation(platform::Application& app, const Url& url);

// The main window's navigation hook: true lets the navigation proceed.
bool handle_navigation(platform::Application& app, const Url& url);

// The main window's new-window hook: never opens a second window; a URL that
// would stay is shown in the main window instead. The request itself moves
// no payment flag: that happens when the main window's navigation to the URL
// is decided, so a later request that supersedes it is judged on the flag as
// it was.
platform::NewWindowResponse handle_new_window(platform::Application& app, const Url& url);

}  // namespace kelvor
