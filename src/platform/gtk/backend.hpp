// Internal classes of the GTK backend.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/handle_table.hpp"
#include "platform/gtk/accelerator.hpp"
#include "platform/gtk/compositing.hpp"
#include "platform/gtk/context_menu.hpp"
#include "platform/gtk/crash_recovery.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/find_bar.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/gtk/keyboard_focus.hpp"
#include "platform/gtk/load_failure.hpp"
#include "platform/gtk/navigation_guard.hpp"
#include "platform/gtk/page_dialogs.hpp"
#include "platform/gtk/page_fullscreen.hpp"
#include "platform/gtk/page_hang.hpp"
#include "platform/gtk/page_leave.hpp"
#include "platform/gtk/permissions.hpp"
#include "platform/gtk/printing.hpp"
#include "platform/gtk/service_warm_up.hpp"
#include "platform/gtk/single_instance.hpp"
#include "platform/gtk/web_sandbox.hpp"
#include "platform/gtk/spelling.hpp"
#include "platform/posix/system.hpp"

namespace kelvor::platform::gtk {

// The two classes refer to each other: a window keeps a reference to its application, and the
// application owns its windows, hence the declarations ahead of both.
class ShellApp;
class ShellWindow;

// Wraps the engine's widget and holds a counted reference of its own, so the pointer from native()
// remains a valid object for as long as this wrapper lives, even once the window has let go of the
// widget.
class ShellWebView final : public WebView {
 public:
  explicit ShellWebView(WebKitWebView* view) : view_(GObjectPtr<WebKitWebView>::retain(view)) {}
  std::string_view engine_name() const override { return "WebKitGTK"; }
  Status navigate(const Url& url) override;
  Status reload() override;
  Status evaluate_script(std::string_view script) override;
  Status set_zoom(double factor) override;
  Result<std::string> user_agent() override;
  Status set_user_agent(std::string_view agent) override;

  // Borrowed: the caller must not unref it, and must retain it to keep it longer than this object.
  WebKitWebView* native() const { return view_.get(); }

 private:
  GObjectPtr<WebKitWebView> view_;
};

class ShellWindow final : public Window {
 public:
  // Starts loading `start_uri` at once.
  ShellWindow(ShellApp& app, WindowEntry entry, const std::string& start_uri);
  ~ShellWindow() override;
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  const std::string& label() const override { return entry_.label; }
  // Dereferences webview_ without a check, as shell_webview() does, so the web view has to exist
  // before the window is handed to anyone.
  WebView& webview() override { return *webview_; }

  Status set_title(std::string_view title) override;
  Status show() override;
  Status set_focus() override;
  Status unminimize() override;
  Status set_fullscreen(bool on) override;
  Status set_decorations(bool on) override;
  Status set_position(Position outer) override;
  Status set_size(Size inner) override;
  Status maximize() override;

  Result<bool> is_fullscreen() override;
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<Size> inner_size() override;
  Result<Position> outer_position() override;
  Result<std::vector<Monitor>> monitors() override;

  GtkWindow* native() const { return window_.get(); }
  ShellWebView& shell_webview() { return *webview_; }
  // A counted reference keeps a GtkWindow's memory after gtk_widget_destroy(), so a window_ that
  // is not null does not prove that the widget still lives; this flag is kept apart from the
  // pointer.
  bool destroyed() const { return destroyed_; }
  void attach_menu_bar(GtkWidget* menu_bar, GtkAccelGroup* accelerators);

 private:
  friend struct WindowSignals;
  int scale() const;
  Status alive() const;
  void set_minimum_size();
  void on_configure(bool carries_position);
  // Tells the observers of the window's geometry; the position only where
  // the display server gives windows one.
  void report(Size inner, std::optional<Position> outer, GeometryMark mark);
  // The page's fullscreen is over: the window has its held geometry back.
  void release_held_geometry();
  Size measured_inner_size() const;
  Position measured_outer_position() const;
  void on_new_window_decision(WebKitPolicyDecision* decision);
  void handle_new_window(const char* uri);
  void follow_start_background(WebKitPolicyDecision* decision);

  ShellApp& app_;
  WindowEntry entry_;
  GObjectPtr<GtkWindow> window_;
  GtkWidget* box_ = nullptr;  // owned by window_
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<ShellWebView> webview_;
  std::optional<NavigationGuard> guard_;
  std::unique_ptr<PageLeave> leave_;
  std::unique_ptr<PageDialogs> page_dialogs_;
  std::unique_ptr<ContextMenu> context_menu_;
  std::unique_ptr<Printing> printing_;
  std::unique_ptr<PageFullscreen> page_fullscreen_;
  std::unique_ptr<CrashRecovery> crashes_;
  std::unique_ptr<PageHang> hang_;
  std::unique_ptr<LoadFailures> load_failures_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<Permissions> permissions_;
  std::unique_ptr<FindBar> find_bar_;
  std::unique_ptr<ServiceWarmUp> warm_up_;
  std::unique_ptr<KeyboardFocus> keyboard_;
  // The window's colour: the configured one, then the engine's default.
  GObjectPtr<GtkCssProvider> start_css_;
  bool start_background_ = true;
  bool destroyed_ = false;
  bool fullscreen_ = false;
  bool maximized_ = false;
  bool minimized_ = false;
  // The geometry a page's fullscreen holds, taken as it began: the window's
  // own until it has left the page's fullscreen.
  struct Geometry {
    Size inner;
    Position outer;
  };
  // Empty as long as no page fullscreen holds a geometry, so having a value is itself the sign
  // that one is held.
  std::optional<Geometry> held_;
  // The menu bar lies inside the window, above the web view; the inner size
  // is the web view's area below it (logical pixels).
  int menu_bar_height_ = 0;
  // Last member, so destroyed first: the handlers are disconnected before the helpers and flags
  // above, which they may touch, are gone. Add new members above this one.
  std::vector<SignalConnection> signals_;
};

// Keeps the menu widgets in a table and gives the shell MenuHandle numbers for them. A submenu or
// bar names its entries by handle, so callers build menus from the inside out: items first, then
// the submenu, then the bar.
class ShellMenus final : public MenuFacility {
 public:
  explicit ShellMenus(ShellApp& app) : app_(app) {}
  Result<MenuHandle> create_item(const std::string& id, const std::string& label,
                                 const std::string& accelerator) override;
  Result<MenuHandle> create_predefined(PredefinedItem kind, const std::string& label,
                                       const AboutMetadata* about) override;
  Result<MenuHandle> create_separator() override;
  Result<MenuHandle> create_submenu(const std::string& title,
                                    const std::vector<MenuHandle>& entries) override;
  Result<MenuHandle> create_menu_bar(const std::vector<MenuHandle>& submenus) override;
  Status set_application_menu(MenuHandle menu_bar) override;

  // Puts the application menu on a window created after it was installed.
  void attach_to(ShellWindow& window);

 private:
  struct Entry {
    // The table's own reference. A new GTK widget has only a floating reference until a container
    // takes it, and an item may wait here before it is placed.
    GObjectPtr<GtkWidget> widget;
    std::vector<KeyBinding> keys;
    // Handles rather than Entry pointers, so the links do not depend on where the table stores its
    // entries.
    std::vector<MenuHandle> children;
    bool is_bar = false;
    // A GTK widget has one parent at most, so an entry cannot be placed a second time.
    bool used = false;  // placed into a submenu or a bar already
  };
  Result<MenuHandle> add(Entry entry) { return entries_.add(std::move(entry)); }
  Entry* find(MenuHandle handle) { return entries_.find(handle); }
  void bind_keys(MenuHandle handle, GtkAccelGroup* group);

  ShellApp& app_;
  HandleTable<Entry> entries_;
  MenuHandle application_menu_ = 0;
  GObjectPtr<GtkAccelGroup> accelerators_;
};

class ShellApp final : public Application {
 public:
  ShellApp() = default;
  ~ShellApp() override;

  void manage(std::shared_ptr<ShellState> state) override { state_ = std::move(state); }
  // Null until manage() has been called with a state.
  ShellState* shell_state() override { return state_.get(); }
  Window* window(std::string_view label) override;
  Result<Window*> create_window(WindowEntry entry) override;
  Status queue_webview_task(Window& window, std::function<void(WebView&)> task) override;
  MenuFacility& menus() override { return menus_; }
  Status open_url(std::string url) override;
  Status show_message_dialog(MessageDialog dialog) override;
  // The setup hook gets the application during build(), so a call can arrive before run_loop() has
  // started.
  void exit(int status) override;

  // Builder side.
  const AssetServer& asset_server() const { return asset_server_; }
  void set_asset_server(AssetServer server) { asset_server_ = std::move(server); }
  ShellWindow* shell_window(std::string_view label);
  void window_destroyed(ShellWindow& window);
  void deliver_menu_event(const std::string& id);
  void show_about(const AboutMetadata& about);
  void execute_editing_command(const char* command);
  // Made on the first call, with the first window's memory plan.
  WebKitWebContext* web_context(const EngineMemory& memory);
  // The learner went to type on the page at `uri`, in a window with these hooks.
  void learner_typing(std::string_view uri, const WindowHooks& hooks);
  std::vector<std::shared_ptr<WindowObserver>>& observers() { return observers_; }
  Status initialise_toolkit();
  Compositing compositing() const { return compositing_; }
  int run_loop();
  bool opener_registered = false;
  bool dialogs_registered = false;
  std::vector<MenuEventHandler> menu_handlers;
  SingleInstance single_instance;
  // The activation token of the start being handed over, while its handover
  // is handled: the window is brought forward with it.
  std::string handover_activation_token;

 private:
  void show_dialog(const std::string& title, const std::string& text, GtkWindow* owner);

  AssetServer asset_server_;
  std::shared_ptr<ShellState> state_;
  std::vector<std::shared_ptr<WindowObserver>> observers_;
  // Receives *this while the application is still being constructed. That works because the
  // ShellMenus constructor merely stores the reference; it must not call into the application.
  ShellMenus menus_{*this};
  // Declared above the windows, so this reference is released after they are destroyed.
  GObjectPtr<WebKitWebContext> context_;
  SourceId spelling_;
  SpellingLanguages spelling_languages_;
  bool spelling_asked_ = false;
  // The transparent std::less<> lets a lookup take the std::string_view of window() directly,
  // without building a std::string for it.
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows_;
  // Moving a unique_ptr from windows_ into this list leaves the ShellWindow at its address, so
  // references to it stay valid until its entry here is erased.
  std::vector<std::unique_ptr<ShellWindow>> closed_windows_;
  Compositing compositing_ = Compositing::EngineDefault;
  // Must be joined or detached before the application is destroyed: destroying a std::thread that
  // is still joinable ends the program through std::terminate().
  std::thread gl_preload_;
  WebSandbox sandbox_;
  bool loop_running_ = false;
  bool quit_requested_ = false;
  int exit_status_ = 0;
  std::vector<SourceId> signal_sources_;
};

// The builder inside the backend module (see module.hpp).
std::unique_ptr<Builder> make_loaded_builder(InstanceClaim* claim);

}  // namespace kelvor::platform::gtk
