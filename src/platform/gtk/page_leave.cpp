// Closing the window asks the page first: its beforeunload, with the shell's
// question in place of the engine's.

#include "platform/gtk/page_leave.hpp"

#include <cstring>

#include "platform/gtk/backend.hpp"
#include "platform/gtk/connect.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
// Leaving is asked as a navigation away would be: the engine's try-close
// gives the page 50 ms to answer and then closes without the question, which
// a busy page or a loaded machine misses. A navigation waits for the page.
// about:blank stays in the page's own web process.
constexpr char kLeaveUri[] = "about:blank#kelvor-leave";

bool is_leave_uri(const char* uri) { return uri && std::strcmp(uri, kLeaveUri) == 0; }
}  // namespace

struct LeaveSignals {
  // The page closed itself (window.close()).
  static void close(WebKitWebView*, PageLeave* self) { self->let_go(); }

  // The leave navigation started: the page let the user go (no
  // beforeunload, or "leave" answered). It goes no further, so the page
  // stays as it was (its fullscreen too) until the window is gone.
  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, PageLeave* self) {
    if (event != WEBKIT_LOAD_STARTED || !self->leaving_) return;
    if (!is_leave_uri(webkit_web_view_get_uri(view))) {
      self->leaving_ = false;  // another navigation took the leave's place
      return;
    }
    webkit_web_view_stop_loading(view);
    self->let_go();
  }

  // The shell's question before leaving; without one, the engine's own.
  static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, PageLeave* self) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    if (!self->hooks_.leave_asked) return FALSE;
    // The engine waits for the answer as long as the question is up.
    ask(self->window_, self->hooks_.leave_asked(),
        [asked = webkit_script_dialog_ref(dialog), owner = std::weak_ptr<PageLeave*>(self->self_)](bool leave) {
          // Staying: a later crash or hang of the page is not a leave.
          if (auto alive = owner.lock(); alive && !leave) (*alive)->leaving_ = false;
          webkit_script_dialog_confirm_set_confirmed(asked, leave);
          webkit_script_dialog_close(asked);
          webkit_script_dialog_unref(asked);
        });
    return TRUE;
  }

  // A page that stops answering while it is asked cannot ask any more (the
  // engine does not time a question that is up).
  static void responsive(WebKitWebView* view, GParamSpec*, PageLeave* self) {
    if (self->leaving_ && !webkit_web_view_get_is_web_process_responsive(view)) self->let_go();
  }
};

PageLeave::PageLeave(GtkWindow* window, WebKitWebView* view, const WindowHooks& hooks)
    : window_(window), view_(view), hooks_(hooks) {
  signals_.push_back(connect_signal(view, "close", LeaveSignals::close, this));
  signals_.push_back(connect_signal(view, "load-changed", LeaveSignals::load_changed, this));
  signals_.push_back(connect_signal(view, "script-dialog", LeaveSignals::script_dialog, this));
  signals_.push_back(connect_signal(view, "notify::is-web-process-responsive", LeaveSignals::responsive, this));
}

bool PageLeave::ask_page_before_closing() {
  if (page_let_go_) return false;
  // A page that does not answer cannot ask anything; it does not hold the window.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) return false;
  // Each request asks anew; one made while the question is up waits behind it.
  leaving_ = true;
  webkit_web_view_load_uri(view_, kLeaveUri);
  return true;
}

bool PageLeave::take_leave_decision(WebKitPolicyDecision* decision) {
  if (!leaving_) return false;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (!request || !is_leave_uri(webkit_uri_request_get_uri(request))) return false;
  webkit_policy_decision_use(decision);  // the engine asks the page after this
  return true;
}

void PageLeave::let_go() {
  if (page_let_go_) return;
  page_let_go_ = true;
  gtk_window_close(window_);
}

void leave_through_pages(ShellApp& app) {
  if (ShellWindow* main = app.shell_window("main"); main && !main->destroyed()) {
    gtk_window_close(main->native());
    return;
  }
  app.exit(0);
}

}  // namespace kelvor::platform::gtk
