#include "platform/gtk/window_features.hpp"

#include "platform/gtk/connect.hpp"
#include "platform/gtk/backend.hpp"
#include "platform/gtk/engine_policy.hpp"

namespace kelvor::platform::gtk {

struct FeatureSignals {
  // The page let the user go (no beforeunload, or "leave" answered).
  static void close(WebKitWebView*, WindowFeatures* self) {
    self->page_let_go_ = true;
    gtk_window_close(self->window_);
  }

  static void terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, WindowFeatures* self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (self->close_asked_) {  // the page cannot answer any more; the user asked to leave
      close(view, self);
      return;
    }
    if (self->page_fullscreen_) leave_page_fullscreen(self);
    const std::int64_t now = g_get_monotonic_time();
    const CrashAction action = crash_action(now, self->last_crash_us_);
    self->last_crash_us_ = now;
    if (action == CrashAction::Reload) {
      webkit_web_view_reload(view);
      return;
    }
    const char* uri = webkit_web_view_get_uri(view);
    const std::string target = uri ? uri : "";
    const std::string html = notice_page(crash_notice(target));
    webkit_web_view_load_alternate_html(view, html.c_str(), target.c_str(), target.c_str());
  }

  // Never an exception for the certificate: the page says what to check.
  static gboolean tls_errors(WebKitWebView*, const char* uri, GTlsCertificate*, GTlsCertificateFlags,
                             WindowFeatures* self) {
    self->show_notice(LoadFailure::Certificate, uri);
    return TRUE;
  }

  static gboolean enter_fullscreen(WebKitWebView*, WindowFeatures* self) {
    self->page_fullscreen_ = true;
    if (self->menu_bar_) gtk_widget_hide(self->menu_bar_);
    return FALSE;  // the engine makes the window fullscreen
  }

  static gboolean leave_fullscreen(WebKitWebView*, WindowFeatures* self) {
    leave_page_fullscreen(self);
    return FALSE;  // the engine leaves fullscreen; the window's own comes back below
  }

  static void leave_page_fullscreen(WindowFeatures* self) {
    self->page_fullscreen_ = false;
    if (self->menu_bar_) gtk_widget_show(self->menu_bar_);
    if (self->window_fullscreen_) {
      // After the engine's own unfullscreen request, which follows this handler.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer window) -> gboolean {
            gtk_window_fullscreen(GTK_WINDOW(window));
            return G_SOURCE_REMOVE;
          },
          g_object_ref(self->window_), g_object_unref);
    }
  }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* event, WindowFeatures* self) {
    if (!self->page_fullscreen_ && (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) {
      self->window_fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    }
    return FALSE;
  }

  // The menu bar is hidden during a page's fullscreen; its keys (F11) still work.
  static gboolean menu_keys_active(GtkWidget*, guint, WindowFeatures* self) { return self->page_fullscreen_; }
};

WindowFeatures::WindowFeatures(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
  signals_.push_back(connect_signal(view, "close", FeatureSignals::close, this));
  signals_.push_back(connect_signal(view, "web-process-terminated", FeatureSignals::terminated, this));
  signals_.push_back(connect_signal(view, "load-failed-with-tls-errors", FeatureSignals::tls_errors, this));
  signals_.push_back(connect_signal(view, "enter-fullscreen", FeatureSignals::enter_fullscreen, this));
  signals_.push_back(connect_signal(view, "leave-fullscreen", FeatureSignals::leave_fullscreen, this));
  signals_.push_back(connect_signal(window, "window-state-event", FeatureSignals::window_state, this));
}

WindowFeatures::~WindowFeatures() = default;

void WindowFeatures::set_menu_bar(GtkWidget* menu_bar) {
  menu_bar_ = menu_bar;
  signals_.push_back(connect_signal(menu_bar, "can-activate-accel", FeatureSignals::menu_keys_active, this));
}

bool WindowFeatures::ask_page_before_closing() {
  if (page_let_go_) return false;
  // A page that does not answer cannot ask anything; it does not hold the window.
  if (!webkit_web_view_get_is_web_process_responsive(view_)) return false;
  close_asked_ = true;
  webkit_web_view_try_close(view_);  // "close" follows unless the user stays
  return true;
}

namespace {
ErrorDomain domain_of(const GError* error) {
  if (error->domain == G_IO_ERROR) return ErrorDomain::Io;
  if (error->domain == G_RESOLVER_ERROR) return ErrorDomain::Resolver;
  if (error->domain == G_TLS_ERROR) return ErrorDomain::Tls;
  if (error->domain == WEBKIT_NETWORK_ERROR) return ErrorDomain::EngineNetwork;
  return ErrorDomain::Other;
}
}  // namespace

bool WindowFeatures::show_load_failure(const char* uri, const GError* error) {
  if (!uri || !error) return false;
  const LoadFailure failure = classify_load_failure(domain_of(error), error->code);
  if (failure == LoadFailure::NotOurs) return false;
  show_notice(failure, uri);
  return true;
}

void WindowFeatures::show_notice(LoadFailure failure, const char* uri) {
  std::string host;
  if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
    if (const char* h = g_uri_get_host(parsed)) host = h;
    g_uri_unref(parsed);
  }
  const std::string html = notice_page(load_failure_notice(failure, host, uri));
  webkit_web_view_load_alternate_html(view_, html.c_str(), uri, uri);
}

void set_up_spelling(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const char* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  const std::vector<std::string> languages = spelling_languages(names);
  std::vector<const char*> list;
  for (const auto& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

void leave_through_pages(ShellApp& app) {
  if (ShellWindow* main = app.shell_window("main"); main && !main->destroyed()) {
    gtk_window_close(main->native());
    return;
  }
  app.exit(0);
}

}  // namespace kelvor::platform::gtk
