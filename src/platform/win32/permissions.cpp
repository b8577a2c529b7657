#include "platform/win32/permissions.hpp"

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {

// Judged by the asking frame's origin (a foreign frame inside the service's
// page is foreign), never by the window's address. Only the service's grants
// are remembered in the profile; the rest is asked anew each time.
struct PermissionEvents {
  static HRESULT requested(Permissions& self, ICoreWebView2PermissionRequestedEventArgs* args) {
    CoTaskText uri;
    COREWEBVIEW2_PERMISSION_KIND engine_kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_Uri(uri.put());
    args->get_PermissionKind(&engine_kind);
    const PermissionKind kind = engine_kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ? PermissionKind::Notifications
                                : engine_kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA      ? PermissionKind::Camera
                                : engine_kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE  ? PermissionKind::Microphone
                                                                                          : PermissionKind::Other;
    const auto& hook = self.window_.hooks().permission_request;
    // The engine names the asking frame: it is the page the request is judged by.
    const PermissionAnswer answer =
        hook ? hook(uri.text ? narrow(uri.text) : std::string(), {}, kind) : PermissionAnswer{};
    ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                       reinterpret_cast<void**>(args3.put()))) &&
        args3) {
      args3->put_SavesInProfile(answer.verdict == PermissionVerdict::Allow ? TRUE : FALSE);
    }
    if (answer.verdict != PermissionVerdict::Ask) {
      args->put_State(answer.verdict == PermissionVerdict::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                 : COREWEBVIEW2_PERMISSION_STATE_DENY);
      return S_OK;
    }
    // The request waits for the user's answer; any answer but "yes" denies.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      return S_OK;
    }
    args->AddRef();
    self.window_.questions().ask(
        answer.question, [deferral, held = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::adopt(args)](bool allow) {
          held->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
          deferral->Complete();
        });
    return S_OK;
  }
};

void Permissions::attach(const ComPtr<ICoreWebView2>& core) {
  subscribe<ICoreWebView2PermissionRequestedEventHandler>(
      core.get(), &ICoreWebView2::add_PermissionRequested, IID_ICoreWebView2PermissionRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        return PermissionEvents::requested(*this, args);
      });
}

}  // namespace kelvor::platform::win32
