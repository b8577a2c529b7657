// A web process that ended without being asked to, carried to the shell's
// crash hook and its answer (a reload or its page) carried out.

#include "platform/gtk/crash_recovery.hpp"

#include <string>

#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

struct CrashSignals {
  static void terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, CrashRecovery* self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (self->leave_.leaving()) {  // the page cannot answer any more; the user asked to leave
      self->leave_.let_go();
      return;
    }
    // Comes before the check for the hook, so fullscreen learns of the loss even when no hook is
    // set.
    self->fullscreen_.page_gone();
    if (!self->hooks_.web_process_ended) return;
    const char* uri = webkit_web_view_get_uri(view);
    const std::string target = uri ? uri : "";
    const CrashAnswer answer = self->hooks_.web_process_ended(target, g_get_monotonic_time());
    switch (answer.response) {
      case CrashResponse::Reload:
        webkit_web_view_reload(view);
        break;
      case CrashResponse::ShowPage:
        webkit_web_view_load_alternate_html(view, answer.page.c_str(), target.c_str(), target.c_str());
        break;
    }
  }
};

CrashRecovery::CrashRecovery(WebKitWebView* view, const WindowHooks& hooks, PageLeave& leave,
                             PageFullscreen& fullscreen)
    : hooks_(hooks), leave_(leave), fullscreen_(fullscreen) {
  // The connection is a member, so the handler cannot run with a destroyed `this`.
  signals_.push_back(connect_signal(view, "web-process-terminated", CrashSignals::terminated, this));
}

}  // namespace kelvor::platform::gtk
