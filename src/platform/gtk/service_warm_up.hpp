// While the start page checks that the service answers, the engine opens
// the service's connection, so neither the probe nor the service's first
// page waits for it.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"

namespace kelvor::platform::gtk {

class ServiceWarmUp {
 public:
  // `page`: the view the start page loads in; `url`: the service page the
  // start page leads to. Nothing but a connection is asked of the service.
  ServiceWarmUp(WebKitWebView* page, const std::string& url);
  ~ServiceWarmUp();
  ServiceWarmUp(const ServiceWarmUp&) = delete;
  ServiceWarmUp& operator=(const ServiceWarmUp&) = delete;

 private:
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, ServiceWarmUp*);
  void let_go();

  GObjectPtr<WebKitWebView> view_;
  guint idle_ = 0;
};

}  // namespace kelvor::platform::gtk
