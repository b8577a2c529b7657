// The local asset scheme answered by the shell's asset server, and the scheme
// that fails the requests the navigation guard stopped.

#include "platform/gtk/local_scheme.hpp"

#include <memory>
#include <string>

#include "kelvor/config.hpp"
#include "platform/gtk/backend.hpp"
#include "platform/gtk/protocol.hpp"

namespace kelvor::platform::gtk {
namespace {

// Held as a std::string because the WebKit registration calls need a null-terminated name.
const std::string kAssetScheme(config::LOCAL_ASSET_SCHEME);
constexpr char kAssetHost[] = "localhost";

// Reduces a page address to its origin, so path and query drop out. No address, one that yields no
// origin, and an origin without a text form all give the string "null", so the asset server gets a
// non-empty value in each case.
std::string origin_of(const char* uri) {
  if (!uri) return "null";
  std::unique_ptr<WebKitSecurityOrigin, decltype(&webkit_security_origin_unref)> origin(
      webkit_security_origin_new_for_uri(uri), &webkit_security_origin_unref);
  if (!origin) return "null";
  GCharPtr text(webkit_security_origin_to_string(origin.get()));
  return text ? std::string(text.get()) : std::string("null");
}

// The request doesn't take the error over; GErrorPtr frees it once the call returns.
void finish_with_error(WebKitURISchemeRequest* request, GQuark domain, int code, const char* message) {
  GErrorPtr error(g_error_new_literal(domain, code, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve_local_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto url = Url::parse(uri ? uri : "");
  // The order matters: the host is read only from a URL that parsed, and the server is called
  // below only when one is set.
  if (!url || url->host() != kAssetHost || !app->asset_server()) {
    finish_with_error(request, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a local asset");
    return;
  }
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // The origin is that of the page the view shows, not of the asset asked for; a request without a
  // view counts as "null".
  const std::string origin = origin_of(view ? webkit_web_view_get_uri(view) : nullptr);
  AssetResponse reply = app->asset_server()(url->path(), origin);

  // g_bytes_new copies the body, because the engine may still read the stream after `reply` is
  // gone.
  GBytesPtr bytes(g_bytes_new(reply.body.data(), reply.body.size()));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reply.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps repeated names: two entries with one name both reach the engine, where
  // replacing would leave only the last.
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// load_error_kind maps this domain and code to Cancelled, not to a network failure.
void refuse_cancelled(WebKitURISchemeRequest* request, gpointer) {
  finish_with_error(request, G_IO_ERROR, G_IO_ERROR_CANCELLED, "stopped by the navigation policy");
}

}  // namespace

// `app` is handed over as a bare pointer with no destroy callback, so it must outlive every
// request the context can still serve.
void register_local_schemes(WebKitWebContext* context, ShellApp& app) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps these assets from being blocked as mixed content on https pages; CORS-enabled
  // lets pages of other origins request them, subject to the reply's headers.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme.c_str());
  webkit_web_context_register_uri_scheme(context, kAssetScheme.c_str(), serve_local_asset, &app, nullptr);
  webkit_web_context_register_uri_scheme(context, protocol::kCancelledScheme, refuse_cancelled, nullptr, nullptr);
}

}  // namespace kelvor::platform::gtk
