#include "platform/gtk/navigation_guard.hpp"

#include "platform/gtk/compat.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/protocol.hpp"

namespace kelvor::platform::gtk {

GuardChoice choose_guard(const GuardRequest& request) {
  const NavigationPreview p = request.preview.value_or(NavigationPreview{});
  const bool keeps = p.verdict == NavigationVerdict::Stay;
  if (keeps && !p.moves_payment_flag) return GuardChoice::Use;
  // An empty document (about:blank and the like) is made in the web process
  // without a request, so the extension never sees it. A frame shows an
  // empty document already before its first load; at top level the policy
  // refuses it with no other effect. So it is turned away here.
  if (request.empty_document && !p.moves_payment_flag) return GuardChoice::Ignore;
  // A redirect's request already names its destination.
  if (request.redirect && request.fetch_dest) {
    return *request.fetch_dest == "document" ? GuardChoice::Decide : GuardChoice::Use;
  }
  return keeps ? GuardChoice::Confirm : GuardChoice::ConfirmAndStop;
}

bool response_needs_decision(bool main_frame_main_resource,
                             const std::optional<NavigationPreview>& preview) {
  if (!main_frame_main_resource) return false;
  return !preview || preview->verdict != NavigationVerdict::Stay;
}

std::optional<NavigationPreview> NavigationGuard::preview(const std::optional<Url>& url) {
  if (!url) return std::nullopt;
  // Without a preview every navigation is confirmed with the page first.
  if (!hooks_.preview_navigation) return NavigationPreview{NavigationVerdict::Refuse, true};
  return hooks_.preview_navigation(*url);
}

bool NavigationGuard::decide(const char* uri) {
  auto url = Url::parse(uri ? uri : "");
  return url && hooks_.navigation && hooks_.navigation(*url);
}

void NavigationGuard::on_navigation_decision(WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);

  const auto url = Url::parse(uri ? uri : "");
  GuardRequest r;
  r.preview = preview(url);
  r.empty_document = url && url->scheme() == "about" && url->href() != "about:srcdoc";
  r.redirect = webkit_navigation_action_is_redirect(action);
  if (r.redirect) {
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (const char* dest = headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr)
      r.fetch_dest = dest;
  }

  switch (choose_guard(r)) {
    case GuardChoice::Use:
      webkit_policy_decision_use(decision);
      return;
    case GuardChoice::Ignore:
      webkit_policy_decision_ignore(decision);
      return;
    case GuardChoice::Decide:
      if (decide(uri)) webkit_policy_decision_use(decision); else webkit_policy_decision_ignore(decision);
      return;
    case GuardChoice::Confirm:
      confirm_with_page(decision, uri ? uri : "", false);
      return;
    case GuardChoice::ConfirmAndStop:
      confirm_with_page(decision, uri ? uri : "", true);
      return;
  }
}

void NavigationGuard::confirm_with_page(WebKitPolicyDecision* decision, const std::string& uri, bool stop) {
  WebKitUserMessage* message =
      webkit_user_message_new(protocol::kExpect, g_variant_new("(sb)", uri.c_str(), stop));
  webkit_web_view_send_message_to_page(
      view_, message, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto decision = GObjectPtr<WebKitPolicyDecision>::adopt(static_cast<WebKitPolicyDecision*>(data));
        auto reply = GObjectPtr<WebKitUserMessage>::adopt(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
        if (reply) {
          webkit_policy_decision_use(decision.get());
        } else {
          // No extension to keep the request in check: the load does not happen.
          webkit_policy_decision_ignore(decision.get());
        }
      },
      g_object_ref(decision));
}

bool NavigationGuard::on_user_message(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::kMainFrameRequest) != 0) return false;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sb)"))) return true;
  const char* uri = nullptr;
  gboolean stopped = FALSE;
  g_variant_get(params, "(&sb)", &uri, &stopped);
  on_main_frame_request(uri, stopped);
  return true;
}

void NavigationGuard::on_main_frame_request(const std::string& uri, bool stopped) {
  const bool keep = decide(uri.c_str());
  if (stopped && keep) {
    webkit_web_view_load_uri(view_, uri.c_str());  // kept after all
  } else if (!stopped && !keep) {
    webkit_web_view_stop_loading(view_);
  }
}

bool NavigationGuard::on_response_decision(WebKitPolicyDecision* decision) {
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const char* uri = response ? webkit_uri_response_get_uri(response) : nullptr;
  if (!response_needs_decision(compat::is_main_frame_main_resource(response_decision),
                               preview(Url::parse(uri ? uri : ""))))
    return false;
  // A main-frame document the policy would not keep got this far: the policy decides now.
  if (decide(uri)) return false;
  webkit_policy_decision_ignore(decision);
  return true;
}

bool NavigationGuard::is_guard_failure(const char* failing_uri, const GError* error) {
  if (failing_uri && g_str_has_prefix(failing_uri, protocol::kCancelledScheme)) return true;
  return g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
}

}  // namespace kelvor::platform::gtk
