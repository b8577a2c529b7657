// While the start page checks that the service answers, the engine opens
// the service's connection, so the page the start page leads to does not
// wait for it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class ServiceWarmUp {
 public:
  // `page`: the view showing the start page; `url`: the service page the
  // start page leads to. Nothing is asked of the service but a connection.
  ServiceWarmUp(WebKitWebView* page, const std::string& url);
  ~ServiceWarmUp();
  ServiceWarmUp(const ServiceWarmUp&) = delete;
  ServiceWarmUp& operator=(const ServiceWarmUp&) = delete;

 private:
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, ServiceWarmUp*);

  GObjectPtr<WebKitWebView> view_;
  guint idle_ = 0;
};

}  // namespace kelvor::platform::gtk
