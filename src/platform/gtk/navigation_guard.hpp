// The UI-process half of the navigation guard on WebKitGTK.
//
// WebKitGTK asks about frame loads and main-frame loads alike and cannot tell
// them apart before the request is sent. A URL the policy keeps without
// moving the payment flag is let through at once: deciding it changes
// nothing. Any other URL is announced to the page's web-process extension
// (navigation_guard_extension.cpp) before the decision goes through; the
// extension recognises the main frame's request for it, reports it, and
// (when the policy would not keep it) rewrites it to the cancelled scheme, so
// nothing leaves the machine and the page stays; an empty document the main
// frame would make without a request (about:srcdoc) is stopped as its load
// begins. The policy's own decision,
// with its effects, then runs on the report. Frames pass untouched and are
// never classified. The two processes talk as protocol.hpp describes.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

// What the guard does with one navigation decision of the engine.
enum class GuardChoice {
  Use,             // let it through: deciding it would change nothing
  Ignore,          // turn it away here, with no other effect
  Decide,          // the policy decides it now, with its effects
  Confirm,         // announce it to the page, then let it through
  ConfirmAndStop,  // the same, and the page stops the main frame's request
};

struct GuardRequest {
  std::optional<NavigationPreview> preview;  // nothing when the URL does not parse
  bool empty_document = false;               // an about: URL other than about:srcdoc
  bool redirect = false;
  std::optional<std::string_view> fetch_dest;  // the request's Sec-Fetch-Dest
  // A step back or forward to an entry of the window's own history. The
  // page may come back from the back/forward cache without any request, so
  // the step is judged here, where turning it away also leaves the history
  // where it was.
  bool history_step = false;
};

GuardChoice choose_guard(const GuardRequest& request);

// Whether a response must be put to the policy now: a main-frame document the
// policy would not keep got as far as its response.
bool response_needs_decision(bool main_frame_main_resource,
                             const std::optional<NavigationPreview>& preview);

// Carries the choices out on one web view with the window's hooks.
class NavigationGuard {
 public:
  NavigationGuard(WebKitWebView* view, const WindowHooks& hooks) : view_(view), hooks_(hooks) {}

  void on_navigation_decision(WebKitPolicyDecision* decision);
  // True when it took the decision over.
  bool on_response_decision(WebKitPolicyDecision* decision);
  // A message of the page's extension; true when it was the guard's.
  bool on_user_message(WebKitUserMessage* message);
  // A load that failed because the guard stopped or cancelled it, or whose
  // URL the policy would not keep: no error page, the page stays.
  bool keeps_page_after_failure(WebKitLoadEvent event, const char* failing_uri, const GError* error);
  // The main frame committed a page: only one the policy keeps without a
  // payment may be kept whole for going back to it, since a page restored
  // that way sends no request the guard could stop.
  void on_committed();

 private:
  std::optional<NavigationPreview> preview(const std::optional<Url>& url);
  bool decide(const char* uri);
  // The page's report of a main-frame request for an announced URL.
  void on_main_frame_request(const std::string& uri, bool stopped);
  void confirm_with_page(WebKitPolicyDecision* decision, const std::string& uri, bool stop);

  WebKitWebView* view_;  // owned by the window
  const WindowHooks& hooks_;
};

}  // namespace kelvor::platform::gtk
