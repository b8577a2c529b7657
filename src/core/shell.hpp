// Start-up of the shell: assembling the application over a toolkit's
// builder, the set-up hook that creates the main window and its menu, and
// the small window handlers installed with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_config.hpp"
#include "core/navigation.hpp"
#include "base/result.hpp"
#include "url/url.hpp"
#include "platform/platform.hpp"

namespace kelvor {

// Registers the facilities and handlers, materialises the configuration,
// builds the application and runs its event loop. Returns the process exit
// status: the loop's, or 101 after "Unable to run Kelvor: <error>" on
// standard error when the application cannot be built.
int run(platform::Builder& builder);
// The same with a given window-state store in place of the one in the
// user's configuration directory.
int run(platform::Builder& builder, std::shared_ptr<platform::WindowObserver> window_state_store);

// The set-up hook: shell state, the main window with its start-up script and
// hooks, the user-agent task, the application menu. The first failure is
// returned and ends start-up.
Status setup_shell(platform::Application& app, const AppConfig& config);

// The hooks for what the engine does by itself (permissions, downloads, a
// crashed web process, a failed load, a leave, spelling), on one window's entry.
void set_engine_event_hooks(platform::Application& app, platform::WindowEntry& entry);

// RELEASE_ORIGIN parsed; a failure is a build fault ("constant release origin").
Result<Url> parse_release_origin(std::string_view text);

// The main window's start-up script: the start-origin global, a line feed,
// then the page initialisation script unchanged.
std::string build_startup_script(std::string_view start_origin, std::string_view init_script);

// True when the title is empty or only Unicode white space.
bool is_blank_title(std::string_view title);

// The window follows the page title as given; a blank one shows the product name.
void handle_title_changed(platform::Window& window, const std::string& title);
// Shows the window whenever a page has finished loading.
void handle_page_load(platform::Window& window, const Url& url, platform::PageLoadEvent event);
// The window's configured colour is the start page's own, there so that
// nothing light shows before that page paints. It stays while the shell's own
// pages are shown; the first move to any other page drops it for good, so that
// pages which set no background show over the engine's default, as in a
// browser. The start page and the notice pages paint their own dark colour.
bool keeps_start_background(const Url& next, LocalAssetForm local);
inline bool keeps_start_background(const Url& next) {
  return keeps_start_background(next, served_local_asset_form());
}

// Brings the window forward: un-minimized, shown, raised and focused.
void present_window(platform::Window& window);

// A later start brings main forward; its arguments are not used.
void handle_second_instance(platform::Application& app, const std::vector<std::string>& args,
                            const std::string& cwd);

// Appends the desktop token to the engine's user agent; on failure writes
// one line to standard error and leaves the agent as it was.
void append_desktop_user_agent(platform::WebView& webview);

}  // namespace kelvor
