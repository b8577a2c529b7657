// Every difference between WebKitGTK / GTK versions the backend knows about
// lives here; the rest of the backend calls these helpers only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk::compat {

// Runs a script in the main frame without waiting for its result.
inline void evaluate_script(WebKitWebView* view, const std::string& script) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
#else
  webkit_web_view_run_javascript(view, script.c_str(), nullptr, nullptr, nullptr);
#endif
}

// Reads the text of the page's title element and hands it to `done`;
// nothing happens when there is none. It runs in the page's own world (a
// world of our own would cost memory in every page): a page that fools it
// can only name its window, which it can do through its title anyway.
void read_raw_title(WebKitWebView* view, std::function<void(std::string)> done);

// Whether a response decision concerns the main frame's main resource.
// Engines before 2.40 know only the main resource, which we treat as such.
inline bool is_main_frame_main_resource(WebKitResponsePolicyDecision* decision) {
#if WEBKIT_CHECK_VERSION(2, 40, 0)
  return webkit_response_policy_decision_is_main_frame_main_resource(decision);
#else
  (void)decision;
  return true;
#endif
}

// The X server's current time, so that the window manager's focus-stealing
// prevention lets a handed-over start raise the window; 0 elsewhere.
guint32 user_time_for(GtkWindow* window);

// Makes `token` (an XDG activation token or an X11 startup id) the one the
// window's next present uses.
void set_activation_token(GtkWindow* window, const std::string& token);

// Whether a configure event tells where the window manager has put the
// window. Under X11 only the window manager's own (synthetic) events do: the
// server's come while it frames and places the window, with the positions
// the window passes on the way (the frame at the origin, say).
bool configure_carries_position(const GdkEventConfigure* event);

// Whether the display server reports and accepts window positions (not Wayland).
bool display_has_positions(GdkDisplay* display);

// Persistent website data and cookies under the given folders.
inline WebKitWebContext* new_persistent_context(const std::string& data_dir,
                                                const std::string& cache_dir) {
  // The context keeps a reference of its own.
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  const std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                               cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace kelvor::platform::gtk::compat
