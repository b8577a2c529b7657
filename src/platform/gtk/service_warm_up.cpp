// The engine opens a connection to a page's server as soon as it is asked
// for the page, before the web process has even sent the request. So a view
// of our own, sharing the start page's web process (no process of its own
// to start), is asked for the service's page and refuses it before the
// request goes: the probe and the page after it find the connection open,
// and a far service costs its handshake while the start page is loading.

#include "platform/gtk/service_warm_up.hpp"

#include "platform/gtk/startup_trace.hpp"

namespace kelvor::platform::gtk {

ServiceWarmUp::ServiceWarmUp(WebKitWebView* page, const std::string& url) {
  view_ = GObjectPtr<WebKitWebView>::retain(WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(page)));
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(decide_policy), this);
  // No error page of its own, whatever happens to the load.
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char*, GError*,
                                                               gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  webkit_web_view_load_uri(view_.get(), url.c_str());
  trace_startup("warm-up-asked");
}

ServiceWarmUp::~ServiceWarmUp() {
  if (idle_) g_source_remove(idle_);
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    webkit_web_view_stop_loading(view_.get());
  }
}

gboolean ServiceWarmUp::decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType,
                                      ServiceWarmUp* self) {
  webkit_policy_decision_ignore(decision);
  trace_startup("warm-up-refused");
  self->let_go();
  return TRUE;
}

void ServiceWarmUp::let_go() {
  if (idle_ || !view_) return;
  // Not inside the view's own signal.
  idle_ = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<ServiceWarmUp*>(data);
        self->idle_ = 0;
        g_signal_handlers_disconnect_by_data(self->view_.get(), self);
        self->view_.reset();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

}  // namespace kelvor::platform::gtk
