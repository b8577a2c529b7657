#include "platform/gtk/permissions.hpp"
#include <string>

#include "kelvor/config.hpp"
#include "platform/gtk/connect.hpp"
#include "platform/gtk/engine_policy.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
std::string host_of(const char* uri) {
  std::string host;
  if (GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr) {
    if (g_strcmp0(g_uri_get_scheme(parsed), "https") == 0 && g_uri_get_port(parsed) == -1 && g_uri_get_host(parsed)) {
      host = g_uri_get_host(parsed);
    }
    g_uri_unref(parsed);
  }
  return host;
}

bool is_service_host(const std::string& host) {
  return host == config::SERVICE_APEX_HOST || host == config::SERVICE_WWW_HOST;
}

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
    const std::string host = host_of(webkit_web_view_get_uri(view));
    const PermissionKind kind = kind_of(request);
    switch (permission_verdict(kind, is_service_host(host))) {
      case PermissionVerdict::Allow:
        webkit_permission_request_allow(request);
        return TRUE;
      case PermissionVerdict::Deny:
        webkit_permission_request_deny(request);
        return TRUE;
      case PermissionVerdict::Ask:
        break;
    }
    // The request lives as long as the question; any answer but "Разрешить" denies.
    ask(self->window_,
        Question{"Доступ к устройствам", permission_question(kind, host), "", "Запретить", "Разрешить", false},
        [req = GObjectPtr<WebKitPermissionRequest>::retain(request)](bool allow) {
          if (allow) webkit_permission_request_allow(req.get()); else webkit_permission_request_deny(req.get());
        });
    return TRUE;
  }

  // Granted for the service before its pages ask, so they need not.
  static void initialise_notifications(WebKitWebContext* context, Permissions*) {
    GList* allowed = nullptr;
    for (std::string_view host : {config::SERVICE_APEX_HOST, config::SERVICE_WWW_HOST}) {
      allowed = g_list_append(allowed, webkit_security_origin_new("https", std::string(host).c_str(), 0));
    }
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  }
};

Permissions::Permissions(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window)
    : view_(view), window_(window) {
  // For the end-to-end tests only: a display without devices gets the
  // engine's stand-in camera and microphone, so the question can be shown.
  if (const char* mock = g_getenv("KELVOR_TEST_MOCK_CAPTURE_DEVICES"); mock && g_strcmp0(mock, "1") == 0) {
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  }
  signals_.push_back(connect_signal(view, "permission-request", PermissionSignals::request, this));
  signals_.push_back(
      connect_signal(context, "initialize-notification-permissions", PermissionSignals::initialise_notifications, this));
}

}  // namespace kelvor::platform::gtk
