// A page's requests for devices and notifications, carried to the shell's
// permission hook and its answer carried out.

#include "platform/gtk/permissions.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/protocol.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
// Sorts by the request's GObject type; a media request for neither camera nor microphone falls
// through to Other.
PermissionKind kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return PermissionKind::Notifications;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    // Tested before the single devices: a request for both also passes each of those tests, and
    // would be put to the hook as the camera alone.
    if (video && audio) return PermissionKind::CameraAndMicrophone;
    if (video) return PermissionKind::Camera;
    if (audio) return PermissionKind::Microphone;
  }
  return PermissionKind::Other;
}

// The frames as the web process has them now, with whether each was used;
// none when it did not answer.
std::optional<std::vector<AskingFrame>> frames_of(WebKitUserMessage* reply) {
  // An empty list and no list differ: the first is an answer that there are no frames, the second
  // sends the caller back to the origins it has recorded itself.
  GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  // g_variant_get needs a value that matches its format string, so the reply's type is checked
  // first.
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(a(sb))"))) return std::nullopt;
  std::vector<AskingFrame> frames;
  GVariantIter* iter = nullptr;
  g_variant_get(params, "(a(sb))", &iter);
  const char* origin = nullptr;
  // A gboolean and not a bool, because GVariant writes an int-sized value through the pointer for
  // "b". The "&s" origin points into the reply and is not freed.
  gboolean used = TRUE;
  while (g_variant_iter_next(iter, "(&sb)", &origin, &used)) frames.push_back({origin, used != FALSE});
  g_variant_iter_free(iter);
  return frames;
}
}  // namespace

// A request is sorted by kind, judged by the window's hook and then carried out. Devices go
// through these steps within the signal handler; notifications first make a round trip to the web
// process for its current frames. Meanwhile user_message gathers the origins that frames report,
// and load_changed empties that list for a new document.
struct PermissionSignals {
  static void carry_out(Permissions* self, WebKitPermissionRequest* request, const PermissionAnswer& answer) {
    switch (answer.verdict) {
      case PermissionVerdict::Allow:
        webkit_permission_request_allow(request);
        return;
      case PermissionVerdict::Deny:
        webkit_permission_request_deny(request);
        return;
      case PermissionVerdict::Ask:
        break;
    }
    // The request lives as long as the question; any answer but "yes" denies.
    ask(self->window_, answer.question, [req = GObjectPtr<WebKitPermissionRequest>::retain(request)](bool allow) {
      if (allow) webkit_permission_request_allow(req.get()); else webkit_permission_request_deny(req.get());
    });
  }

  // The address is read at the time of judging, so for notifications it is the one the view has
  // when the reply arrives. A view without an address is judged with an empty one.
  static PermissionAnswer judge(Permissions* self, WebKitWebView* view, const std::vector<AskingFrame>& frames,
                                PermissionKind kind) {
    const auto& hook = self->entry_.hooks.permission_request;
    const char* uri = webkit_web_view_get_uri(view);
    return hook ? hook(uri ? uri : "", frames, kind) : PermissionAnswer{};
  }

  static gboolean request(WebKitWebView* view, WebKitPermissionRequest* request, Permissions* self) {
    const PermissionKind kind = kind_of(request);
    // Every frame the page has run script in may be the one asking, used or not.
    std::vector<AskingFrame> seen;
    // The recorded origins say nothing about use, so each is passed on as used.
    for (const std::string& origin : self->frame_origins_) seen.push_back({origin, true});
    if (kind != PermissionKind::Notifications) {
      carry_out(self, request, judge(self, view, seen, kind));
      return TRUE;
    }
    // Which frames the learner has used, asked of the web process while the request waits.
    struct Pending {
      // A plain pointer that keeps nothing alive: the callback reads it only after ruling out
      // cancellation, which the destructor triggers. The view and the request are held by
      // references of their own.
      Permissions* self;
      GObjectPtr<WebKitWebView> view;
      GObjectPtr<WebKitPermissionRequest> request;
      std::vector<AskingFrame> seen;
    };
    // Ownership passes through the C callback's data pointer and is taken back by the unique_ptr
    // there, which frees it on each way out.
    auto* pending = new Pending{self, GObjectPtr<WebKitWebView>::retain(view),
                                GObjectPtr<WebKitPermissionRequest>::retain(request), std::move(seen)};
    webkit_web_view_send_message_to_page(
        view, webkit_user_message_new(protocol::kFrames, nullptr), self->cancel_.get(),
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> held(static_cast<Pending*>(data));
          GError* error = nullptr;
          auto reply = GObjectPtr<WebKitUserMessage>::adopt(
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error));
          // Only cancellation ends the matter here. Another error, such as a page that has no
          // handler for the message, leaves the reply null, and the request is still judged, with
          // the recorded origins.
          const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (error) g_error_free(error);
          if (cancelled) {  // the window is going: nothing is granted
            webkit_permission_request_deny(held->request.get());
            return;
          }
          const auto frames = frames_of(reply.get());
          carry_out(held->self, held->request.get(),
                 judge(held->self, held->view.get(), frames ? *frames : held->seen, PermissionKind::Notifications));
        },
        pending);
    // TRUE although nothing is decided yet: the reference in Pending keeps the request open until
    // the reply.
    return TRUE;
  }

  // A message with the right name but unexpected parameters is still taken, and changes nothing;
  // other names are left to other handlers.
  static gboolean user_message(WebKitWebView*, WebKitUserMessage* message, Permissions* self) {
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::kFrameOrigin) != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
      const char* origin = nullptr;
      g_variant_get(params, "(&s)", &origin);
      auto& seen = self->frame_origins_;
      // Keeps each origin once, however many frames or scripts report it: two messages with the
      // same origin leave one entry.
      if (std::find(seen.begin(), seen.end(), origin) == seen.end()) seen.emplace_back(origin);
    }
    return TRUE;
  }

  // A new document has no frames yet.
  static void load_changed(WebKitWebView*, WebKitLoadEvent event, Permissions* self) {
    // Cleared at the commit and not at the start of the load, because until then the old document
    // is still in place and its frames can ask.
    if (event == WEBKIT_LOAD_COMMITTED) self->frame_origins_.clear();
  }

  // Granted before their pages ask, so they need not.
  static void initialise_notifications(WebKitWebContext* context, Permissions* self) {
    using Origin = std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)>;
    // Owns the origins while the GList only borrows them, so it has to outlive the call that reads
    // the list. Growth of the vector moves the owners but not the objects, so pointers already in
    // the list stay valid.
    std::vector<Origin> origins;
    GList* allowed = nullptr;
    for (const Url& url : self->entry_.notification_origins) {
      const std::string host(url.host().value_or(""));
      // Port 0 stands for the scheme's default port, so an https address with no port is granted
      // for 443.
      origins.emplace_back(webkit_security_origin_new(std::string(url.scheme()).c_str(), host.c_str(),
                                                      url.port().value_or(0)),
                           &webkit_security_origin_unref);
      allowed = g_list_append(allowed, origins.back().get());
    }
    // The null is the list of refused origins: none is refused in advance. Freeing the list
    // afterwards frees its nodes only.
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free(allowed);
  }
};

Permissions::Permissions(WebKitWebContext* context, WebKitWebView* view, GtkWindow* window, const WindowEntry& entry)
    : window_(window), entry_(entry), cancel_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
  // For the end-to-end tests only: a display without devices gets the
  // engine's stand-in camera and microphone, so the question can be shown.
  if (const char* mock = g_getenv("KELVOR_TEST_MOCK_CAPTURE_DEVICES"); mock && g_strcmp0(mock, "1") == 0) {
    webkit_settings_set_enable_mock_capture_devices(webkit_web_view_get_settings(view), TRUE);
  }
  signals_.push_back(connect_signal(view, "permission-request", PermissionSignals::request, this));
  signals_.push_back(connect_signal(view, "user-message-received", PermissionSignals::user_message, this));
  signals_.push_back(connect_signal(view, "load-changed", PermissionSignals::load_changed, this));
  // Connected to the context and not the view, as WebKit asks for the initial notification
  // permissions once per context.
  signals_.push_back(
      connect_signal(context, "initialize-notification-permissions", PermissionSignals::initialise_notifications, this));
}

// A frames query still under way then finishes with the cancelled error, and its callback denies
// the request without touching this object.
Permissions::~Permissions() { g_cancellable_cancel(cancel_.get()); }

}  // namespace kelvor::platform::gtk
