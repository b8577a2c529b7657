#include "platform/gtk/window_features.hpp"

#include <cstring>
#include <memory>

#include "platform/gtk/connect.hpp"
#include "platform/gtk/backend.hpp"
#include "platform/gtk/engine_policy.hpp"
#include "platform/gtk/question.hpp"

namespace kelvor::platform::gtk {

namespace {
// Leaving is asked as a navigation away would be: the engine's try-close
// gives the page 50 ms to answer and then closes without the question, which
// a busy page or a loaded machine misses. A navigation waits for the page.
// about:blank stays in the page's own web process.
constexpr char kLeaveUri[] = "about:blank#kelvor-leave";

bool is_leave_uri(const char* uri) { return uri && std::strcmp(uri, kLeaveUri) == 0; }

constexpr char kLeaveQuestion[] = "Покинуть страницу?";
constexpr char kLeaveDetail[] = "Введённые на странице данные могут не сохраниться.";
}  // namespace

struct FeatureSignals {
  // The page closed itself (window.close()).
  static void close(WebKitWebView*, WindowFeatures* self) { self->let_go(); }

  // The leave navigation started: the page let the user go (no
  // beforeunload, or "leave" answered). It goes no further, so the page
  // stays as it was (its fullscreen too) until the window is gone.
  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, WindowFeatures* self) {
    if (event != WEBKIT_LOAD_STARTED || !self->leaving_) return;
    if (!is_leave_uri(webkit_web_view_get_uri(view))) {
      self->leaving_ = false;  // another navigation took the leave's place
      return;
    }
    webkit_web_view_stop_loading(view);
    self->let_go();
  }

  // The question before leaving, in Russian: the engine's own has no
  // translation. "Покинуть" is the default, as in the engine's; Escape or
  // closing the question stays.
  static gboolean script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, WindowFeatures* self) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    // The engine waits for the answer as long as the question is up.
    ask(self->window_, Question{kLeaveQuestion, kLeaveQuestion, kLeaveDetail, "Остаться", "Покинуть", true},
        [asked = webkit_script_dialog_ref(dialog), owner = std::weak_ptr<WindowFeatures*>(self->self_)](bool leave) {
          // "Остаться": a later crash or hang of the page is not a leave.
          if (auto alive = owner.lock(); alive && !leave) (*alive)->leaving_ = false;
          webkit_script_dialog_confirm_set_confirmed(asked, leave);
          webkit_script_dialog_close(asked);
          webkit_script_dialog_unref(asked);
        });
    return TRUE;
  }

  // A page that stops answering while it is asked cannot ask any more (the
  // engine does not time a question that is up).
  static void responsive(WebKitWebView* view, GParamSpec*, WindowFeatures* self) {
    if (self->leaving_ && !webkit_web_view_get_is_web_process_responsive(view)) self->let_go();
  }

  static void terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, WindowFeatures* self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    if (self->leaving_) {  // the page cannot answer any more; the user asked to leave
      self->let_go();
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
    self->geometry_held_ = true;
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
      self->geometry_held_ = false;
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
    // Until the window has left the page's fullscreen, its size is still
    // the screen's: a close in between saves the window as it was before.
    if (self->geometry_held_ && !self->page_fullscreen_ && (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) &&
        !(event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN)) {
      self->geometry_held_ = false;
      return FALSE;
    }
    if (!self->geometry_held_ && (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)) {
      self->window_fullscreen_ = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    }
    return FALSE;
  }

  // The menu bar is hidden during a page's fullscreen; its keys (F11) still work.
  static gboolean menu_keys_active(GtkWidget*, guint, WindowFeatures* self) { return self->page_fullscreen_; }
};

WindowFeatures::WindowFeatures(GtkWindow* window, WebKitWebView* view) : window_(window), view_(view) {
  signals_.push_back(connect_signal(view, "close", FeatureSignals::close, this));
  signals_.push_back(connect_signal(view, "load-changed", FeatureSignals::load_changed, this));
  signals_.push_back(connect_signal(view, "script-dialog", FeatureSignals::script_dialog, this));
  signals_.push_back(connect_signal(view, "notify::is-web-process-responsive", FeatureSignals::responsive, this));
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
  // Each request asks anew; one made while the question is up waits behind it.
  leaving_ = true;
  webkit_web_view_load_uri(view_, kLeaveUri);
  return true;
}

bool WindowFeatures::take_leave_decision(WebKitPolicyDecision* decision) {
  if (!leaving_) return false;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (!request || !is_leave_uri(webkit_uri_request_get_uri(request))) return false;
  webkit_policy_decision_use(decision);  // the engine asks the page after this
  return true;
}

void WindowFeatures::let_go() {
  if (page_let_go_) return;
  page_let_go_ = true;
  gtk_window_close(window_);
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
