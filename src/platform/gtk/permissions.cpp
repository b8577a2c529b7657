// A page's requests for devices and notifications, carried to the shell's
// permission hook and its answer carried out.

#include "platform/gtk/permissions.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/protocol.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    if (video && audio) return PermissionKind::CameraAndMicrophone;
    if (video) return PermissionKind::Camera;
    if (audio) return PermissionKind::Microphone;
  }
  return PermissionKind::Other;
}
}  // namespace

struct PermissionSignals {
  static gboolean request(WebKitWebView* view, WebKitPermissionRequest* request, Permissions* self) {
    const auto& hook = self->entry_.hooks.permission_request;
    const char* uri = webkit_web_view_get_uri(view);
    const PermissionAnswer answer = hook ? hook(uri ? uri : "", self->frame_origins_, kind_of(request))
                                         : PermissionAnswer{};
    switch (answer.verdict) {
      case PermissionVerdict::Allow:
        webkit_permission_request_allow(request);
        return TRUE;
      case PermissionVerdict::Deny:
        webkit_permission_request_deny(request);
        return TRUE;
      case PermissionVerdict::Ask:
        break;
    }
    // The request lives as long as the question; any answer but "yes" denies.
    ask(self->window_, answer.question, [req = GObjectPtr<WebKitPermissionRequest>::retain(request)](bool allow) {
      if (allow) webkit_permission_request_allow(req.get()); else webkit_permission_request_deny(req.get());
    });
    return TRUE;
  }

  static gboolean user_message(WebKitWebView*, WebKitUserMessage* message, Permissions* self) {
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::kFrameOrigin) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
      const char* origin = nullptr;
      g_variant_get(params, "(&s)", &origin);
      auto& seen = self->frame_origins_;
      if (std::find(seen.begin(), seen.end(), origin) == seen.end()) seen.emplace_back(origin);
    }
    return TRUE;
  }

  // A new document has no frames yet.
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, Permissions* self) {
    if (event == WEBKIT_LOAD_COMMITTED) self->frame_origins_.clear();
  }

  // Granted before their pages ask, so they need not.
  static void initialise_notifications(WebKitWebContext* context, Permissions* self) {
    using Origin = std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)>;
    std::vector<Origin> origins;
    GList* allowed = nullptr;
    for (const Url& url : self->entry_.notification_origins) {
      const std::string host(url.host().value_or(""));
      origins.emplace_back(webkit_security_origin_new(std::string(url.scheme()).c_str(), host.c_str(),
                                                      url.port().value_or(0)),
                           &webkit_security_origin_unref);
      allowed = g_list_append(allowed, origins.back().get());
    }
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
  }
};

Permissions::Permissions(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window, const WindowEntry& entry)
    : window_(window), entry_(entry) {
  // For the end-to-end tests only: a display without devices gets the
  // engine's stand-in camera and microphone, so the question can be shown.
  if (const char* mock = g_getenv("KELVOR_TEST_MOCK_CAPTURE_DEVICES"); mock && g_strcmp0(mock, "1") == 0) {
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  }
  signals_.push_back(connect_signal(view, "permission-request", PermissionSignals::request, this));
  signals_.push_back(connect_signal(view, "user-message-received", PermissionSignals::user_message, this));
  signals_.push_back(connect_signal(view, "load-changed", PermissionSignals::load_changed, this));
  signals_.push_back(
      connect_signal(context, "initialize-notification-permissions", PermissionSignals::initialise_notifications, this));
}

}  // namespace kelvor::platform::gtk
