#include "platform/gtk/page_hang.hpp"

#include <algorithm>
#include <utility>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

struct PageHangSignals {
  static void responsive(WebKitWebView* view, GParamSpec*, PageHang* self) {
    self->tell(webkit_web_view_get_is_web_process_responsive(view) ? HangEvent::Responsive : HangEvent::Unresponsive);
  }

  static void terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, PageHang* self) {
    // The hung process ended for the reload the learner chose: the page loads anew.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange(self->reloading_, false)) {
      webkit_web_view_reload(view);
      return;
    }
    self->tell(HangEvent::Responsive);  // a process that is gone hangs no more
  }
};

PageHang::PageHang(WebKitWebView* view, GtkWindow* window, const WindowHooks& hooks)
    : view_(view), window_(window), hooks_(hooks) {
  signals_.push_back(
      connect_signal(view, "notify::is-web-process-responsive", PageHangSignals::responsive, this));
  signals_.push_back(connect_signal(view, "web-process-terminated", PageHangSignals::terminated, this));
}

PageHang::~PageHang() {
  signals_.clear();
  ++asked_;  // the answer of a question taken back now goes nowhere
  take_back_question();
}

void PageHang::tell(HangEvent event) {
  if (hooks_.page_hang) apply(hooks_.page_hang(event, g_get_monotonic_time()));
}

void PageHang::take_back_question() {
  if (GObjectPtr<GtkWidget> dialog = question_.get()) gtk_widget_destroy(dialog.get());
  question_.set(nullptr);
}

void PageHang::apply(const HangStep& step) {
  if (step.close_question) {
    ++asked_;
    take_back_question();
  }
  if (step.check_at_us) {
    const gint64 wait_ms = std::max<gint64>(0, (step.check_at_us - g_get_monotonic_time() + 999) / 1000);
    check_ = SourceId(g_timeout_add(static_cast<guint>(wait_ms), +[](gpointer data) -> gboolean {
      auto* self = static_cast<PageHang*>(data);
      self->check_ = SourceId();  // this source ends with the call
      self->tell(HangEvent::Check);
      return G_SOURCE_REMOVE;
    }, this));
  }
  if (step.ask) {
    const unsigned id = ++asked_;
    question_.set(ask(window_, step.question, [this, id](bool reload) {
      if (id == asked_) tell(reload ? HangEvent::Reload : HangEvent::Wait);
    }));
  }
  if (step.reload) {
    // A reload would wait on the hung process: it is ended first.
    reloading_ = true;
    webkit_web_view_terminate_web_process(view_);
  }
}

}  // namespace kelvor::platform::gtk
