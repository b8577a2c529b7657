// The GTK application: the toolkit's start, its windows, the system opener,
// message and About dialogs, editing commands and the main loop.

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "kelvor/config.hpp"
#include "platform/about_dialog.hpp"
#include "platform/gtk/backend.hpp"
#include "platform/gtk/compat.hpp"
#include "platform/gtk/startup_trace.hpp"

namespace kelvor::platform::gtk {
namespace {

const std::string kAppId(config::APP_IDENTIFIER);
constexpr char kIconResource[] = "/ru/kelvor/desktop/icon.png";

#ifdef KELVOR_HAVE_ICON
extern "C" void kelvor_icons_register_resource(void);
#endif

void set_window_icon() {
#ifdef KELVOR_HAVE_ICON
  kelvor_icons_register_resource();
#endif
  GErrorOut error;
  auto icon = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_resource(kIconResource, error.out()));
  if (!icon) return;  // a build without the icon keeps the theme's default
  gtk_window_set_default_icon(icon.get());
}

// Screen readers name the application by its root object, which GTK names
// after the program name; that stays the identifier, which the desktop
// entry and the window manager match.
void name_application() {
  AtkObject* root = atk_get_root();
  if (!root) return;
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const char* { return config::PRODUCT_NAME.data(); };
}

}  // namespace

ShellApp::~ShellApp() {
  windows_.clear();
  closed_windows_.clear();
  if (gl_preload_.joinable()) gl_preload_.join();
}

Status ShellApp::initialise_toolkit() {
  g_set_prgname(kAppId.c_str());
  g_set_application_name(std::string(config::PRODUCT_NAME).c_str());
  sandbox_.probe();  // runs while the toolkit starts
  const GraphicsReport graphics = read_graphics_report();
  // Unless reading the renderer has loaded it already, the GL driver loads
  // while the toolkit starts: the engine's set-up waits for it otherwise.
  if (!graphics.gl_renderer) {
    try {
      gl_preload_ = std::thread(preload_gl_driver);
    } catch (const std::system_error&) {
      // no thread to spare: the engine loads the driver itself
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    return fail(std::string("cannot open display") +
                (wayland && *wayland ? std::string(" ") + wayland : std::string()) +
                (display && *display ? std::string(" ") + display : std::string()));
  }
  trace_startup("toolkit");
  name_application();
  const CompositingChoice compositing = choose_compositing(graphics);
  if (!compositing.error.empty()) std::fprintf(stderr, "Kelvor: %s\n", compositing.error.c_str());
  compositing_ = compositing.mode;
  // WM_CLASS ("ru.kelvor.desktop", "ru.kelvor.desktop"), matching the desktop entry.
  gdk_set_program_class(kAppId.c_str());
  set_window_icon();
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources_.emplace_back(g_unix_signal_add(
        sig,
        [](gpointer data) -> gboolean {
          static_cast<ShellApp*>(data)->exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  return {};
}

// Loading the spelling dictionaries holds this thread for a tenth of a second
// to half a second and takes some 15 MiB, which a learner who only reads never
// needs. So they load when the learner first goes to a field of a web page
// (the local pages have none), once the loop is idle: the focus comes before
// the first letter, so that letter and the word it begins are checked.
void ShellApp::learner_typing(std::string_view uri, const WindowHooks& hooks) {
  if (spelling_asked_ || (uri.rfind("https:", 0) != 0 && uri.rfind("http:", 0) != 0)) return;
  spelling_asked_ = true;
  spelling_languages_ = hooks.spelling_languages;
  spelling_ = SourceId(g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* app = static_cast<ShellApp*>(data);
        set_up_spelling(app->context_.get(), app->spelling_languages_);
        trace_startup("spelling");
        app->spelling_.reset();
        return G_SOURCE_REMOVE;
      },
      this, nullptr));
}

Window* ShellApp::window(std::string_view label) { return shell_window(label); }

ShellWindow* ShellApp::shell_window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<Window*> ShellApp::create_window(WindowEntry entry) {
  if (entry.label.empty()) return fail("a window needs a label");
  if (windows_.count(entry.label)) return fail("a window labelled \"" + entry.label + "\" exists");
  const std::string start = std::string(config::LOCAL_ASSET_ORIGIN) + "/" + entry.start_path;
  const std::string label = entry.label;
  auto window = std::make_unique<ShellWindow>(*this, std::move(entry), start);
  ShellWindow* w = window.get();
  windows_.emplace(label, std::move(window));
  if (label == kMainWindow) {
    auto& menus = static_cast<ShellMenus&>(menus_);
    menus.attach_to(*w);
  }
  for (auto& observer : observers_) observer->window_created(*w);
  return static_cast<Window*>(w);
}

Status ShellApp::queue_webview_task(Window& window, std::function<void(WebView&)> task) {
  struct Task {
    ShellApp* app;
    std::string label;
    std::function<void(WebView&)> run;
  };
  auto t = std::make_unique<Task>(Task{this, window.label(), std::move(task)});
  // At the priority of the engine's own messages, so that a busy start-up
  // does not hold it back behind them; the page's first network request
  // comes well after it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Task*>(data);
        if (ShellWindow* w = t->app->shell_window(t->label)) t->run(w->webview());
        return G_SOURCE_REMOVE;
      },
      CallbackData<Task>::leak(std::move(t)), CallbackData<Task>::destroy);
  return {};
}

Status ShellApp::open_url(std::string url) {
  if (!opener_registered) return fail("no system opener registered");
  GdkDisplay* display = gdk_display_get_default();
  GObjectPtr<GdkAppLaunchContext> launch;
  if (display) launch = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
  GErrorOut error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), G_APP_LAUNCH_CONTEXT(launch.get()), error.out())) {
    return fail(error.message());
  }
  return {};
}

void ShellApp::show_dialog(const std::string& title, const std::string& text, GtkWindow* owner) {
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  set_accessible_name(dialog, title.c_str());  // not the toolkit's word for its kind
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  // OK, Escape and the close button all answer; the dialog then goes away.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

Status ShellApp::show_message_dialog(MessageDialog dialog) {
  if (!dialogs_registered) return fail("no message dialog facility registered");
  show_dialog(dialog.title, dialog.message, nullptr);
  return {};
}

void ShellApp::show_about(const AboutMetadata& about) {
  ShellWindow* main = shell_window(kMainWindow);
  show_dialog(about_dialog_title(about), about_dialog_text(about), main ? main->native() : nullptr);
}

void ShellApp::execute_editing_command(const char* command) {
  if (ShellWindow* main = shell_window(kMainWindow)) {
    webkit_web_view_execute_editing_command(main->shell_webview().native(), command);
  }
}

void ShellApp::deliver_menu_event(const std::string& id) {
  for (auto& handler : menu_handlers) handler(*this, id);
}

void ShellApp::window_destroyed(ShellWindow& window) {
  auto it = windows_.find(window.label());
  if (it == windows_.end() || it->second.get() != &window) return;
  closed_windows_.push_back(std::move(it->second));  // signal handlers may still be on the stack
  windows_.erase(it);
  if (windows_.empty()) exit(0);
}

void ShellApp::exit(int status) {
  if (quit_requested_) return;
  quit_requested_ = true;
  exit_status_ = status;
  if (loop_running_) gtk_main_quit();
}

int ShellApp::run_loop() {
  if (!quit_requested_) {
    loop_running_ = true;
    gtk_main();
    loop_running_ = false;
  }
  // The instance is let go only once the state is written: a start in
  // between would read the old file, and its later save would win.
  for (auto& observer : observers_) observer->application_exit(*this);
  single_instance.stop();
  // A window's "destroy" handler erases it from windows_, so walk a map of
  // our own rather than the one being changed under the loop.
  auto windows = std::move(windows_);
  windows_.clear();
  for (auto& [label, window] : windows) gtk_widget_destroy(GTK_WIDGET(window->native()));
  return exit_status_;
}

}  // namespace kelvor::platform::gtk
