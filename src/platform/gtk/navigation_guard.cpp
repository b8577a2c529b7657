// The UI-process half of the navigation guard: the engine's navigation and
// response decisions against the shell's policy.

#include "platform/gtk/navigation_guard.hpp"

#include "platform/gtk/compat.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/protocol.hpp"

namespace kelvor::platform::gtk {

GuardChoice choose_guard(const GuardRequest& request) {
  const NavigationPreview p = request.preview.value_or(NavigationPreview{});
  const bool keeps = p.verdict == NavigationVerdict::Stay;
  if (keeps && !p.moves_payment_flag) return GuardChoice::Use;
  if (request.history_step && !keeps) return GuardChoice::Decide;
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

namespace {

// Whether uri is the address of an entry of the view's history. A frame's
// own steps go to its URLs, which are not entries of the main frame's list.
bool in_history(WebKitWebView* view, const char* uri) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  // The engine may have moved to the entry already.
  WebKitBackForwardListItem* current = webkit_back_forward_list_get_current_item(list);
  if (current && g_strcmp0(webkit_back_forward_list_item_get_uri(current), uri) == 0) return true;
  for (GList* (*get)(WebKitBackForwardList*) :
       {webkit_back_forward_list_get_back_list, webkit_back_forward_list_get_forward_list}) {
    GList* items = get(list);
    bool found = false;
    for (GList* i = items; i && !found; i = i->next) {
      found = g_strcmp0(webkit_back_forward_list_item_get_uri(
                            static_cast<WebKitBackForwardListItem*>(i->data)), uri) == 0;
    }
    g_list_free(items);
    if (found) return true;
  }
  return false;
}

// The window's history as the engine writes it: a version, the entries and
// the current entry's index. Both layouts the engine has used.
constexpr const char* kSessionLayouts[] = {
    "(qa(s(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)",
    "(qa(ts(ssssasmayxx(ii)dm(sa(uaysxmxmds))av)u)mu)",
};

// The history as it was before its current entry was made: the entries
// before it, the last of them current. Nothing when the layout is unknown
// or there is no entry before the current one.
GBytesPtr history_before_current(GBytes* serialized) {
  for (const char* layout : kSessionLayouts) {
    GVariantPtr session(g_variant_take_ref(g_variant_new_from_bytes(G_VARIANT_TYPE(layout), serialized, FALSE)));
    if (!g_variant_is_normal_form(session.get())) continue;
    GVariantPtr version(g_variant_get_child_value(session.get(), 0));
    GVariantPtr entries(g_variant_get_child_value(session.get(), 1));
    GVariantPtr current(g_variant_get_child_value(session.get(), 2));
    GVariantPtr index(g_variant_get_maybe(current.get()));
    if (!index) return nullptr;
    const guint32 at = g_variant_get_uint32(index.get());
    if (at == 0 || at >= g_variant_n_children(entries.get())) return nullptr;
    GVariantBuilder kept;
    g_variant_builder_init(&kept, g_variant_get_type(entries.get()));
    for (guint32 i = 0; i < at; ++i) {
      GVariantPtr entry(g_variant_get_child_value(entries.get(), i));
      g_variant_builder_add_value(&kept, entry.get());
    }
    GVariant* children[] = {version.get(), g_variant_builder_end(&kept),
                            g_variant_new_maybe(G_VARIANT_TYPE_UINT32, g_variant_new_uint32(at - 1))};
    GVariantPtr trimmed(g_variant_ref_sink(g_variant_new_tuple(children, 3)));
    return GBytesPtr(g_variant_get_data_as_bytes(trimmed.get()));
  }
  return nullptr;
}

// Puts the page before the current entry back and drops that entry and any
// after it, as if the navigation that made it had never happened. False
// when the history cannot be rewritten.
bool return_to_previous_entry(WebKitWebView* view) {
  WebKitWebViewSessionState* state = webkit_web_view_get_session_state(view);
  GBytesPtr serialized(webkit_web_view_session_state_serialize(state));
  webkit_web_view_session_state_unref(state);
  GBytesPtr trimmed = history_before_current(serialized.get());
  if (!trimmed) return false;
  WebKitWebViewSessionState* restored = webkit_web_view_session_state_new(trimmed.get());
  if (!restored) return false;
  webkit_web_view_restore_session_state(view, restored);
  webkit_web_view_session_state_unref(restored);
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
  WebKitBackForwardListItem* page = webkit_back_forward_list_get_current_item(list);
  if (!page) return false;
  webkit_web_view_go_to_back_forward_list_item(view, page);
  return true;
}

}  // namespace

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
  r.history_step = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD &&
                   uri && in_history(view_, uri);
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
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, protocol::kMainFrameHalted) == 0) {
    GVariant* params = webkit_user_message_get_parameters(message);
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) return true;
    const char* uri = nullptr;
    g_variant_get(params, "(&s)", &uri);
    on_main_frame_request(uri, true);
    // The frame's own half-begun load ends in this one, which fails at once
    // and leaves the page and its history as they were.
    webkit_web_view_load_uri(view_, protocol::kCancelledUri);
    return true;
  }
  if (g_strcmp0(name, protocol::kMainFrameRequest) != 0) return false;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sb)"))) return true;
  const char* uri = nullptr;
  gboolean stopped = FALSE;
  g_variant_get(params, "(&sb)", &uri, &stopped);
  on_main_frame_request(uri, stopped);
  return true;
}

void NavigationGuard::on_main_frame_request(const std::string& uri, bool stopped) {
  if (stopped) {
    // Nothing of it left the machine, and it cannot be sent again as it was
    // (a form's body is gone). Should the policy keep it by now, it is
    // dropped with no effect; otherwise the policy carries out its verdict.
    const auto p = preview(Url::parse(uri));
    if (!p || p->verdict != NavigationVerdict::Stay) (void)decide(uri.c_str());
    return;
  }
  if (!decide(uri.c_str())) webkit_web_view_stop_loading(view_);
}

void NavigationGuard::on_committed() {
  const char* uri = webkit_web_view_get_uri(view_);
  const auto p = preview(Url::parse(uri ? uri : ""));
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_),
                                        p && p->stays_without_payment);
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

bool NavigationGuard::keeps_page_after_failure(WebKitLoadEvent event, const char* failing_uri,
                                               const GError* error) {
  if (failing_uri && g_str_has_prefix(failing_uri, protocol::kCancelledScheme)) return true;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return true;
  const auto p = preview(Url::parse(failing_uri ? failing_uri : ""));
  if (p && p->verdict == NavigationVerdict::Stay) return false;
  // The engine turns a redirect to some refused schemes (data:, about:) away
  // itself, but only after it has put an empty document in the page's
  // place, with an entry of its own: the page before it comes back, and
  // that entry goes.
  if (event == WEBKIT_LOAD_COMMITTED && webkit_web_view_can_go_back(view_) && !return_to_previous_entry(view_))
    webkit_web_view_go_back(view_);
  return true;
}

}  // namespace kelvor::platform::gtk
