// The GTK window and its web view: the seam's Window and WebView over
// GtkWindow and WebKitWebView, and the toolkit's signals carried to the hooks.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>

#include "platform/gtk/backend.hpp"
#include "platform/gtk/compat.hpp"
#include "platform/gtk/protocol.hpp"
#include "platform/gtk/startup_trace.hpp"

namespace kelvor::platform::gtk {

// ---- web view ------------------------------------------------------------------

Status ShellWebView::navigate(const Url& url) {
  // Success here means only that the load was requested; a failure arrives later through the
  // load-failed signal.
  webkit_web_view_load_uri(view_.get(), url.href().c_str());
  return {};
}

Status ShellWebView::reload() {
  webkit_web_view_reload(view_.get());
  return {};
}

Status ShellWebView::evaluate_script(std::string_view script) {
  compat::evaluate_script(view_.get(), std::string(script));
  return {};
}

Status ShellWebView::set_zoom(double factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors;
  // factor <= 0 would let NaN through.
  if (!(factor > 0)) return fail("zoom factor must be positive");
  webkit_web_view_set_zoom_level(view_.get(), factor);
  return {};
}

Result<std::string> ShellWebView::user_agent() {
  const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(view_.get()));
  if (!agent) return fail("the engine has no user agent");
  return std::string(agent);
}

Status ShellWebView::set_user_agent(std::string_view agent) {
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view_.get()), std::string(agent).c_str());
  return {};
}

// ---- signal trampolines ----------------------------------------------------------

namespace {
// The height of a one-line menu bar in the window's theme: the application
// menu's, which is installed only after the window exists.
int menu_bar_height() {
  auto bar = GObjectPtr<GtkWidget>::retain(gtk_menu_bar_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(bar.get()), gtk_menu_item_new_with_label("Kelvor"));
  // GTK reports a height of 0 for a hidden widget, so the bar must be marked visible before it is
  // measured, though it never reaches the screen.
  gtk_widget_show_all(bar.get());
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(bar.get(), &minimum, &natural);
  // The bar was never put in a container that would destroy it, so this is done by hand.
  gtk_widget_destroy(bar.get());
  return std::max(0, natural);
}

// A title as the engine reports it: ASCII white space trimmed and collapsed.
std::string collapse_white_space(const std::string& text) {
  std::string out;
  // A space is owed rather than written: it goes out just before the next visible character, so
  // trailing white space vanishes, and none is owed while out is empty, so leading white space
  // does too. "  a \n b " becomes "a b".
  bool pending = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      pending = !out.empty();
      continue;
    }
    if (pending) out.push_back(' ');
    pending = false;
    out.push_back(c);
  }
  return out;
}
}  // namespace

struct WindowSignals {
  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type, ShellWindow* self) {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        self->follow_start_background(decision);
        // The leave logic goes first, and the guard sees only what it did not take. TRUE tells the
        // engine that the decision is answered by our side, now or later, so
        // on_navigation_decision has to see to an answer itself.
        if (self->leave_->take_leave_decision(decision)) return TRUE;
        self->guard_->on_navigation_decision(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        self->on_new_window_decision(decision);
        return TRUE;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // The downloads are asked only when the guard has not taken the response. If neither takes
        // it, FALSE leaves it to the engine's default.
        return self->guard_->on_response_decision(decision) || self->downloads_->take_undisplayable(decision);
      default:
        return FALSE;
    }
  }

  // The second way to a new window, beside on_new_window_decision; both end in handle_new_window,
  // which also accepts a null address.
  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* self) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    self->handle_new_window(request ? webkit_uri_request_get_uri(request) : nullptr);
    return nullptr;  // never a second window
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, ShellWindow* self) {
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->guard_->on_committed();
      trace_startup("committed");
    }
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    auto& hook = self->entry_.hooks.page_load;
    if (!hook) return;
    const char* uri = webkit_web_view_get_uri(view);
    auto url = Url::parse(uri ? uri : "");
    if (!url) url = Url::parse("about:blank");
    hook(*self, *url, event == WEBKIT_LOAD_STARTED ? PageLoadEvent::Started : PageLoadEvent::Finished);
  }

  // TRUE keeps the engine from showing its own error page. A notice is shown only for failures
  // where the guard does not want the current page kept.
  static gboolean load_failed(WebKitWebView*, WebKitLoadEvent event, const char* failing_uri, GError* error,
                              ShellWindow* self) {
    // A request the policy stopped, a navigation it cancelled or one it
    // would not keep: keep the page as it was, with no error page.
    return self->guard_->keeps_page_after_failure(event, failing_uri, error) ||
           self->load_failures_->show(failing_uri, error);
  }

  static void title_changed(WebKitWebView* view, GParamSpec*, ShellWindow* self) {
    if (!self->entry_.hooks.title_changed) return;
    const char* title = webkit_web_view_get_title(view);
    self->entry_.hooks.title_changed(*self, title ? title : "");
    // The engine trims and collapses the white space of titles; the page's
    // own text follows when it differs only in that.
    compat::read_raw_title(view, [self, view](std::string raw) {
      // The title is read again when the callback runs. If the page has changed it meanwhile, the
      // raw text no longer collapses to the current title and is dropped. With the engine's "a b"
      // and a raw "a  b", the hook is called a second time with the raw text.
      const char* now = webkit_web_view_get_title(view);
      if (!self->destroyed_ && now && raw != now && collapse_white_space(raw) == now) {
        self->entry_.hooks.title_changed(*self, raw);
      }
    });
  }

  static gboolean user_message(WebKitWebView* view, WebKitUserMessage* message, ShellWindow* self) {
    if (g_strcmp0(webkit_user_message_get_name(message), protocol::kLearnerTyping) == 0) {
      const char* uri = webkit_web_view_get_uri(view);
      self->app_.learner_typing(uri ? uri : "", self->entry_.hooks);
      return TRUE;
    }
    return self->guard_->on_user_message(message);
  }

  static gboolean configure(GtkWidget*, GdkEvent* event, ShellWindow* self) {
    // Not each configure event carries a usable position; on_configure then reports the size
    // alone. FALSE lets GTK go on with its own handling.
    self->on_configure(compat::configure_carries_position(&event->configure));
    return FALSE;
  }

  static gboolean window_state(GtkWidget*, GdkEventWindowState* event, ShellWindow* self) {
    const auto state = event->new_window_state;
    // These flags follow what the window manager really did, and so overwrite the values that
    // set_fullscreen and maximize set in advance.
    self->fullscreen_ = state & GDK_WINDOW_STATE_FULLSCREEN;
    self->maximized_ = state & GDK_WINDOW_STATE_MAXIMIZED;
    self->minimized_ = state & GDK_WINDOW_STATE_ICONIFIED;
    self->release_held_geometry();  // if the page's fullscreen has just ended the hold
    return FALSE;
  }

  // Keeps the geometry from before the page's fullscreen so that it can be answered and reported
  // later. A hold not yet released is kept, since a new measurement could catch the window while
  // it is still large. FALSE lets the engine go on into fullscreen.
  static gboolean enter_fullscreen(WebKitWebView*, ShellWindow* self) {
    if (!self->held_) {
      self->held_ = ShellWindow::Geometry{self->measured_inner_size(), self->measured_outer_position()};
    }
    return FALSE;
  }

  // The engine shows the notification itself; a click on it reaches the
  // page and brings the window back. The notification may outlive the
  // window, so the click finds the window by its label.
  static gboolean show_notification(WebKitWebView*, WebKitNotification* notification, ShellWindow* self) {
    struct Target {
      ShellApp* app;
      std::string label;
    };
    g_signal_connect_data(
        notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer data) {
          const auto* target = static_cast<Target*>(data);
          ShellWindow* window = target->app->shell_window(target->label);
          if (window && !window->destroyed_ && window->entry_.hooks.notification_clicked) {
            window->entry_.hooks.notification_clicked(*window);
          }
        }),
        new Target{&self->app_, self->entry_.label},
        [](gpointer data, GClosure*) { delete static_cast<Target*>(data); }, G_CONNECT_DEFAULT);
    return FALSE;
  }

  static gboolean delete_event(GtkWidget*, GdkEvent*, ShellWindow* self) {
    // TRUE keeps the window open while the page is asked, so observers hear of a close only on a
    // pass that goes through.
    if (self->leave_->ask_page_before_closing()) return TRUE;
    for (auto& observer : self->app_.observers()) observer->close_requested(*self);
    return FALSE;  // the window closes
  }

  static void destroy(GtkWidget*, ShellWindow* self) {
    if (self->destroyed_) return;
    // Set before the application is told, so that a call back into the window from there is
    // answered by alive() with an error.
    self->destroyed_ = true;
    self->app_.window_destroyed(*self);
  }
};

namespace {
// G_CALLBACK casts the handler's type away, so the compiler cannot check it against the signal. A
// handler must take exactly the signal's parameters, in order, with ShellWindow* last.
template <class Instance, class Handler>
SignalConnection connect(Instance* instance, const char* signal, Handler handler, ShellWindow* self) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), self));
}
}  // namespace

// ---- window ----------------------------------------------------------------------

ShellWindow::ShellWindow(ShellApp& app, WindowEntry entry, const std::string& start_uri)
    : app_(app), entry_(std::move(entry)) {
  window_ = GObjectPtr<GtkWindow>::retain(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* w = window_.get();
  const GdkRGBA background{entry_.background_rgba[0] / 255.0, entry_.background_rgba[1] / 255.0,
                           entry_.background_rgba[2] / 255.0, entry_.background_rgba[3] / 255.0};

  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  if (!entry_.initialization_script.empty()) {
    std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
        webkit_user_script_new(entry_.initialization_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        &webkit_user_script_unref);
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }

  GObjectPtr<WebKitSettings> settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), entry_.devtools);
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);  // camera and microphone, after a question
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  if (app_.compositing() == Compositing::Off) {
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  WebKitWebContext* context = app_.web_context(entry_.memory);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content_.get(), "settings",
                                            settings.get(), nullptr));
  webview_ = std::make_unique<ShellWebView>(view);  // sinks the floating reference
  guard_.emplace(view, entry_.hooks);
  webkit_web_view_set_background_color(view, &background);
  // Before the load: the engine asks for the notification permissions while
  // it creates the web process.
  permissions_ = std::make_unique<Permissions>(context, view, w, entry_);
  trace_startup("view");
  // The start page loads before the window around the view is built: the
  // engine starts its web process now, and the process comes up while this
  // thread builds the window. The engine answers a load only through the
  // loop, so the handlers below are in place before the first one runs.
  webkit_web_view_load_uri(view, start_uri.c_str());
  trace_startup("load");
  if (!entry_.warm_up_url.empty()) {
    warm_up_ = std::make_unique<ServiceWarmUp>(view, entry_.warm_up_url);
  }

  gtk_window_set_title(w, entry_.title.c_str());
  menu_bar_height_ = menu_bar_height();
  gtk_window_set_default_size(w, std::max(1, static_cast<int>(entry_.width)),
                              std::max(1, static_cast<int>(entry_.height)) + menu_bar_height_);
  set_minimum_size();
  if (entry_.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  {
    start_css_ = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
    GCharPtr colour(gdk_rgba_to_string(&background));
    const std::string rule = std::string("window { background-color: ") + colour.get() + "; }";
    gtk_css_provider_load_from_data(start_css_.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w)), GTK_STYLE_PROVIDER(start_css_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w), box_);
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view), TRUE, TRUE, 0);
  leave_ = std::make_unique<PageLeave>(w, view, entry_.hooks);
  page_dialogs_ = std::make_unique<PageDialogs>(w, view, entry_.hooks);
  context_menu_ = std::make_unique<ContextMenu>(view, entry_.hooks);
  printing_ = std::make_unique<Printing>(view, entry_.hooks);
  page_fullscreen_ = std::make_unique<PageFullscreen>(w, view);
  crashes_ = std::make_unique<CrashRecovery>(view, entry_.hooks, *leave_, *page_fullscreen_);
  load_failures_ = std::make_unique<LoadFailures>(view, entry_.hooks);
  hang_ = std::make_unique<PageHang>(view, w, entry_.hooks);
  find_bar_ = std::make_unique<FindBar>(w, GTK_BOX(box_), view);
  downloads_ = std::make_unique<Downloads>(context, view, GTK_BOX(box_), entry_.hooks);
  keyboard_ = std::make_unique<KeyboardFocus>(w, GTK_BOX(box_), view);

  signals_.push_back(connect(view, "decide-policy", WindowSignals::decide_policy, this));
  signals_.push_back(connect(view, "create", WindowSignals::create, this));
  signals_.push_back(connect(view, "load-changed", WindowSignals::load_changed, this));
  signals_.push_back(connect(view, "load-failed", WindowSignals::load_failed, this));
  signals_.push_back(connect(view, "notify::title", WindowSignals::title_changed, this));
  signals_.push_back(connect(view, "user-message-received", WindowSignals::user_message, this));
  signals_.push_back(connect(view, "enter-fullscreen", WindowSignals::enter_fullscreen, this));
  signals_.push_back(connect(view, "show-notification", WindowSignals::show_notification, this));
  signals_.push_back(connect(w, "configure-event", WindowSignals::configure, this));
  signals_.push_back(connect(w, "window-state-event", WindowSignals::window_state, this));
  signals_.push_back(connect(w, "delete-event", WindowSignals::delete_event, this));
  signals_.push_back(connect(w, "destroy", WindowSignals::destroy, this));

  gtk_widget_show_all(box_);  // the window itself stays hidden
  gtk_widget_grab_focus(GTK_WIDGET(view));

  // Where it is created, before the store follows it.
  report(measured_inner_size(), measured_outer_position(), GeometryMark::Native);
}

ShellWindow::~ShellWindow() {
  // The handlers go first: destroying the widget below emits "destroy", which would otherwise call
  // window_destroyed on an object already being torn down. A window that GTK has destroyed earlier
  // is not destroyed again.
  signals_.clear();
  if (!destroyed_ && window_) {
    destroyed_ = true;
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
  }
}

void ShellWindow::attach_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators) {
  gtk_box_pack_start(GTK_BOX(box_), menu_bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_), menu_bar, 0);
  // The dark window colour is for the page area; the menu bar keeps the theme's.
  GObjectPtr<GtkCssProvider> css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "menubar { background-color: @theme_bg_color; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(menu_bar), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_show_all(menu_bar);
  gtk_window_add_accel_group(window_.get(), accelerators);
  page_fullscreen_->set_menu_bar(menu_bar);
  keyboard_->set_menu_bar(menu_bar);
  // The room kept for it was measured on a stand-in; the real one decides.
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(menu_bar, &minimum, &natural);
  if (natural > 0 && natural != menu_bar_height_) {
    const int change = natural - menu_bar_height_;
    menu_bar_height_ = natural;
    set_minimum_size();
    int width = 0, height = 0;
    gtk_window_get_size(window_.get(), &width, &height);
    gtk_window_resize(window_.get(), std::max(1, width), std::max(1, height + change));
  }
}

void ShellWindow::set_minimum_size() {
  // One positive minimum is enough to set both hints. With a minimum height of 600, no minimum
  // width and a bar of 25, the hints are 0 by 625.
  if (entry_.min_width <= 0 && entry_.min_height <= 0) return;
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(entry_.min_width);
  hints.min_height = static_cast<int>(entry_.min_height) + menu_bar_height_;
  gtk_window_set_geometry_hints(window_.get(), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// In device pixels per GTK pixel and never below 1, because set_position and set_size divide by
// it.
int ShellWindow::scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_.get()))); }

Status ShellWindow::alive() const {
  if (destroyed_) return fail("the window \"" + entry_.label + "\" is gone");
  return {};
}

void ShellWindow::on_configure(bool carries_position) {
  // Events before the window is shown are ignored; the constructor has reported the starting
  // geometry itself.
  if (destroyed_ || !gtk_widget_get_visible(GTK_WIDGET(window_.get()))) return;
  // Released first, so that observers get the held geometry before the fresh measurement and the
  // newer one has the last word.
  release_held_geometry();
  // A page's fullscreen is not the window's geometry.
  const GeometryMark mark = page_fullscreen_->page_fullscreen() ? GeometryMark::Shell : GeometryMark::Native;
  std::optional<Position> outer;
  if (carries_position) outer = measured_outer_position();
  report(measured_inner_size(), outer, mark);
}

// Observers get the size before the position. The position is left out when the event carried none
// or when the display does not tell clients where their windows are.
void ShellWindow::report(Size inner, std::optional<Position> outer, GeometryMark mark) {
  for (auto& observer : app_.observers()) observer->window_resized(*this, inner, mark);
  if (!outer || !compat::display_has_positions(gtk_widget_get_display(GTK_WIDGET(window_.get())))) return;
  for (auto& observer : app_.observers()) observer->window_moved(*this, *outer, mark);
}

// Does nothing until the page's fullscreen has ended. It is called from both the configure and the
// state handler, so the hold ends with whichever event first finds it over.
void ShellWindow::release_held_geometry() {
  if (destroyed_ || !held_ || page_fullscreen_->page_fullscreen()) return;
  const Geometry back = *held_;
  // Cleared before the report, so that an observer that leads back here does not get the same
  // geometry twice.
  held_.reset();
  report(back.inner, back.outer, GeometryMark::Shell);
}

Status ShellWindow::set_title(std::string_view title) {
  if (auto s = alive(); !s) return s;
  // A string_view need not end in a zero byte, which GTK relies on, hence the copy.
  gtk_window_set_title(window_.get(), std::string(title).c_str());
  return {};
}

Status ShellWindow::show() {
  if (auto s = alive(); !s) return s;
  gtk_widget_show(GTK_WIDGET(window_.get()));
  trace_startup("shown");
  return {};
}

Status ShellWindow::set_focus() {
  if (auto s = alive(); !s) return s;
  GtkWindow* w = window_.get();
  // The later start's token: the desktop lets a window forward with it, where
  // a token of the shell's own would come from no input of the learner's.
  if (!app_.handover_activation_token.empty()) compat::set_activation_token(w, app_.handover_activation_token);
  gtk_window_present_with_time(w, compat::user_time_for(w));
  gtk_widget_grab_focus(GTK_WIDGET(webview_->native()));
  return {};
}

Status ShellWindow::unminimize() {
  if (auto s = alive(); !s) return s;
  gtk_window_deiconify(window_.get());
  return {};
}

Status ShellWindow::set_fullscreen(bool on) {
  if (auto s = alive(); !s) return s;
  if (on) gtk_window_fullscreen(window_.get()); else gtk_window_unfullscreen(window_.get());
  // Set at once so that is_fullscreen answers with the request before the window manager's state
  // event arrives; that event then has the final say.
  fullscreen_ = on;
  page_fullscreen_->set_window_fullscreen(on);
  return {};
}

Status ShellWindow::set_decorations(bool on) {
  if (auto s = alive(); !s) return s;
  gtk_window_set_decorated(window_.get(), on);
  return {};
}

Status ShellWindow::set_position(Position outer) {
  if (auto s = alive(); !s) return s;
  // Where the display server places windows itself, the position is left alone.
  if (!compat::display_has_positions(gtk_widget_get_display(GTK_WIDGET(window_.get())))) return {};
  const int k = scale();
  // Clears the centred placement that the constructor may have asked for, so that the explicit
  // position counts.
  gtk_window_set_position(window_.get(), GTK_WIN_POS_NONE);
  // GTK moves in its own units, so the division drops a remainder: at scale 2 an x of 301 moves to
  // 150 and is measured afterwards as 300.
  gtk_window_move(window_.get(), outer.x / k, outer.y / k);
  return {};
}

Status ShellWindow::set_size(Size inner) {
  if (auto s = alive(); !s) return s;
  const int k = scale();
  const int width = std::max(1, static_cast<int>(inner.width / static_cast<unsigned>(k)));
  const int height = std::max(1, static_cast<int>(inner.height / static_cast<unsigned>(k)));
  // The bar's height is already in GTK units, so it is added after the division. At scale 2 with a
  // bar of 25, an inner size of 1600 by 1200 asks for 800 by 625, which measured_inner_size turns
  // back into 1600 by 1200.
  gtk_window_resize(window_.get(), width, height + menu_bar_height_);
  return {};
}

Status ShellWindow::maximize() {
  if (auto s = alive(); !s) return s;
  gtk_window_maximize(window_.get());
  maximized_ = true;
  return {};
}

Result<bool> ShellWindow::is_fullscreen() {
  if (auto s = alive(); !s) return s.error();
  // A page's fullscreen also makes the whole window fullscreen, and the state event sets
  // fullscreen_ for it. The window's own state is then the one recorded by the fullscreen helper.
  if (page_fullscreen_->page_fullscreen()) return page_fullscreen_->window_fullscreen();
  return fullscreen_;
}

Result<bool> ShellWindow::is_maximized() {
  if (auto s = alive(); !s) return s.error();
  return maximized_;
}

Result<bool> ShellWindow::is_minimized() {
  if (auto s = alive(); !s) return s.error();
  return minimized_;
}

Result<bool> ShellWindow::is_visible() {
  if (auto s = alive(); !s) return s.error();
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_.get())));
}

Result<bool> ShellWindow::is_decorated() {
  if (auto s = alive(); !s) return s.error();
  return static_cast<bool>(gtk_window_get_decorated(window_.get()));
}

Result<Size> ShellWindow::inner_size() {
  if (auto s = alive(); !s) return s.error();
  // While a page fills the screen, callers get the size from before it, so that a saved window
  // does not come back at screen size.
  if (page_fullscreen_->page_fullscreen() && held_) return held_->inner;
  return measured_inner_size();
}

Result<Position> ShellWindow::outer_position() {
  if (auto s = alive(); !s) return s.error();
  // A display without window positions is no failure: the caller gets a default position instead
  // of an error.
  if (!compat::display_has_positions(gtk_widget_get_display(GTK_WIDGET(window_.get())))) return Position{};
  if (page_fullscreen_->page_fullscreen() && held_) return held_->outer;
  return measured_outer_position();
}

Size ShellWindow::measured_inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(window_.get(), &width, &height);
  height -= menu_bar_height_;
  const int k = scale();
  // Clamped before the cast, because a height smaller than the menu bar would be negative and wrap
  // to a huge unsigned number.
  return Size{static_cast<std::uint32_t>(std::max(0, width * k)), static_cast<std::uint32_t>(std::max(0, height * k))};
}

Position ShellWindow::measured_outer_position() const {
  int x = 0, y = 0;
  gtk_window_get_position(window_.get(), &x, &y);
  const int k = scale();
  return Position{x * k, y * k};
}

Result<std::vector<Monitor>> ShellWindow::monitors() {
  if (auto s = alive(); !s) return s.error();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
  std::vector<Monitor> list;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    // Each monitor is scaled by its own factor, not the window's: an area of 1920 by 1080 at scale
    // 2 is listed as 3840 by 2160.
    const int k = std::max(1, gdk_monitor_get_scale_factor(monitor));
    list.push_back(Monitor{Position{area.x * k, area.y * k},
                           Size{static_cast<std::uint32_t>(area.width * k), static_cast<std::uint32_t>(area.height * k)}});
  }
  return list;
}

// ---- background ------------------------------------------------------------------

void ShellWindow::follow_start_background(WebKitPolicyDecision* decision) {
  // The change goes one way: once the start colour is given up, later navigations return here.
  // Without the hook the colour is kept throughout.
  if (!start_background_ || !entry_.hooks.keeps_start_background) return;
  // Asked before the page moves rather than when the next one commits: the
  // engine gives a page of another site a web process of its own, which is
  // made with the colour the view has then and takes no later change.
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  auto url = Url::parse(uri ? uri : "");
  if (!url) url = Url::parse("about:blank");
  if (entry_.hooks.keeps_start_background(*url)) return;
  start_background_ = false;
  // The engine's default is opaque white. With compositing off the engine
  // leaves a page of another site unpainted where the page sets no colour,
  // and the window shows through: the window takes the same white.
  const GdkRGBA engine_default{1.0, 1.0, 1.0, 1.0};
  webkit_web_view_set_background_color(webview_->native(), &engine_default);
  // Loading new data replaces the provider's earlier rule, so no second provider has to outrank
  // it.
  gtk_css_provider_load_from_data(start_css_.get(), "window { background-color: #FFFFFF; }", -1, nullptr);
}

// ---- new windows -------------------------------------------------------------------

void ShellWindow::on_new_window_decision(WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // Copied because the text belongs to the request, which hangs on the decision, and the decision
  // is answered before the address is used.
  const std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  webkit_policy_decision_ignore(decision);
  handle_new_window(uri.c_str());
}

void ShellWindow::handle_new_window(const char* uri) {
  auto url = Url::parse(uri ? uri : "");
  if (!url || !entry_.hooks.new_window) return;
  // The engine opens no window a script asks for on its own: this one the user started.
  (void)entry_.hooks.new_window(*url, NewWindowStart::User);  // whatever it answers, no second window opens
}

}  // namespace kelvor::platform::gtk
