// The baseline of the start-up benchmark: a bare GTK 3 + WebKitGTK window of
// the shell's size showing the same start page with the same engine set-up
// (persistent website data, the local scheme served from the same bundle),
// and nothing else: no menu, no page script, no web-process extension, no
// single-instance or window-state handling.
// Two engine settings can be switched on for measuring what they cost:
// KELVOR_BENCH_SANDBOX=1 starts the web processes in the engine's sandbox,
// KELVOR_BENCH_CACHE_MODEL=document-viewer|document-browser picks that cache
// model instead of the web browser's. A URL given as the one argument is
// shown instead of the start page (the long-session benchmark's chain).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "core/asset_bundle.hpp"
#include "kelvor/config.hpp"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  kelvor::AssetResponse r = kelvor::serve_asset(path ? path : "/", "kelvor://localhost");
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::string id = "kelvor-bench-bare";
  const std::string scheme(kelvor::config::LOCAL_ASSET_SCHEME);
  char* data = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  char* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  if (const char* sandbox = g_getenv("KELVOR_BENCH_SANDBOX"); sandbox && g_str_equal(sandbox, "1")) {
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  }
  if (const char* model = g_getenv("KELVOR_BENCH_CACHE_MODEL")) {
    if (g_str_equal(model, "document-viewer")) {
      webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    } else if (g_str_equal(model, "document-browser")) {
      webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    }
  }
  const std::string cookies = std::string(data) + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Kelvor");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #0B0F1A; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  const GdkRGBA background{11 / 255.0, 15 / 255.0, 26 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  const std::string start = argc > 1 ? argv[1] : scheme + "://localhost/index.html";
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(manager);
  g_free(data);
  g_free(cache);
  return 0;
}
