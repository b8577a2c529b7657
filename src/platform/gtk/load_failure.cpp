// A failed main-frame load: the engine's error in the seam's words, and the
// shell's page shown in its place.

#include "platform/gtk/load_failure.hpp"

#include "platform/gtk/connect.hpp"

namespace kelvor::platform::gtk {

LoadErrorKind load_error_kind(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) return LoadErrorKind::NameNotResolved;
  if (error->domain == G_TLS_ERROR) return LoadErrorKind::Certificate;
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    // The engine's own cancel: a navigation a newer one replaced, or one
    // stopped by the page or the shell; nothing the learner can act on.
    return error->code == WEBKIT_NETWORK_ERROR_CANCELLED ? LoadErrorKind::Cancelled : LoadErrorKind::Network;
  }
  if (error->domain != G_IO_ERROR) return LoadErrorKind::NotNetwork;  // policy, plug-ins, downloads
  switch (error->code) {
    case G_IO_ERROR_CANCELLED: return LoadErrorKind::Cancelled;
    case G_IO_ERROR_CONNECTION_REFUSED: return LoadErrorKind::ConnectionRefused;
    case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadErrorKind::NetworkUnreachable;
    case G_IO_ERROR_HOST_UNREACHABLE: return LoadErrorKind::HostUnreachable;
    case G_IO_ERROR_TIMED_OUT: return LoadErrorKind::TimedOut;
    default: return LoadErrorKind::Network;
  }
}

struct LoadFailureSignals {
  // Never an exception for the certificate: the shell's page says what to check.
  static gboolean tls_errors(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags,
                             LoadFailures* self) {
    (void)self->show(uri, LoadErrorKind::Certificate);
    return TRUE;
  }
};

LoadFailures::LoadFailures(WebKitWebView* view, const WindowHooks& hooks) : view_(view), hooks_(hooks) {
  signals_.push_back(connect_signal(view, "load-failed-with-tls-errors", LoadFailureSignals::tls_errors, this));
}

bool LoadFailures::show(const char* uri, const GError* error) {
  if (!uri || !error) return false;
  return show(uri, load_error_kind(error));
}

bool LoadFailures::show(const char* uri, LoadErrorKind kind) {
  if (!uri || !hooks_.load_failed) return false;
  // The engine reports no load of an HTTP answer as failed: the server's
  // page of a 404 or a 500 loads as any page does, and never reaches here.
  const std::optional<std::string> page = hooks_.load_failed(uri, LoadOutcome{false, kind, 0, false});
  if (!page) return false;
  webkit_web_view_load_alternate_html(view_, page->c_str(), uri, uri);
  return true;
}

}  // namespace kelvor::platform::gtk
