// Internals of the Win32 backend, shared by its source files.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/accelerator.hpp"
#include "platform/handle_table.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/crash_recovery.hpp"
#include "platform/win32/downloads.hpp"
#include "platform/win32/load_failure.hpp"
#include "platform/win32/local_scheme.hpp"
#include "platform/win32/navigation_guard.hpp"
#include "platform/win32/page_fullscreen.hpp"
#include "platform/win32/page_hang.hpp"
#include "platform/win32/page_leave.hpp"
#include "platform/win32/permissions.hpp"
#include "platform/win32/question.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/web_view.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kelvor::platform::win32 {

class ShellApp;

// The text of a failed call: "<what> failed (0x........)".
std::string describe_failure(const char* what, HRESULT result);
// Success, or the failure described as above.
inline Status checked(HRESULT result, const char* what) {
  if (SUCCEEDED(result)) return {};
  return fail(describe_failure(what, result));
}
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Owns a GDI or user object handle through its destroy function.
template <class Handle, auto Destroy>
class Owned {
 public:
  Owned() = default;
  explicit Owned(Handle h) : h_(h) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : h_(std::exchange(other.h_, Handle{})) {}
  ~Owned() {
    if (h_) Destroy(h_);
  }
  Handle get() const { return h_; }
  void reset(Handle h) {
    if (h_) Destroy(h_);
    h_ = h;
  }

 private:
  Handle h_{};
};
using IconHandle = Owned<HICON, DestroyIcon>;
using BrushHandle = Owned<HBRUSH, DeleteObject>;
using MenuBarHandle = Owned<HMENU, DestroyMenu>;

// Keys pressed in the page that belong to the menu bar: its shortcuts, and
// Alt alone and F10 that open it, as they do while the window has the focus.
class MenuKeys {
 public:
  explicit MenuKeys(class ShellWindow& window) : window_(window) {}
  ~MenuKeys() { menu_loop(false); }
  MenuKeys(const MenuKeys&) = delete;
  MenuKeys& operator=(const MenuKeys&) = delete;
  void attach(const ComPtr<ICoreWebView2Controller>& controller);
  // The window's menu loop began or ended. The loop keeps the keys to
  // itself; F6 and Shift+F6 in it go back to the page.
  void menu_loop(bool entered);

 private:
  HRESULT pressed(ICoreWebView2AcceleratorKeyPressedEventArgs* args);
  static LRESULT CALLBACK filter(int code, WPARAM wparam, LPARAM lparam);
  ShellWindow& window_;
  bool alt_alone_ = false;  // Alt is down in the page and no other key came since
  HHOOK hook_ = nullptr;    // while the menu loop runs
  bool to_page_ = false;    // F6 ended the loop
  static MenuKeys* in_loop_;
};

class ShellWebView final : public WebView {
 public:
  explicit ShellWebView(class ShellWindow& window) : window_(window) {}
  std::string_view engine_name() const override { return "WebView2"; }
  Status navigate(const Url& url) override;
  Status reload() override;
  Status evaluate_script(std::string_view script) override;
  Status set_zoom(double factor) override;
  Result<std::string> user_agent() override;
  Status set_user_agent(std::string_view agent) override;
  // What the shell set on the engine since start; a web view made again gets it too.
  void apply_kept();

 private:
  ComPtr<ICoreWebView2Settings2> settings2();
  ShellWindow& window_;
  std::optional<std::wstring> agent_;
  std::optional<double> zoom_;
};

class ShellWindow final : public Window {
 public:
  ShellWindow(ShellApp& app, WindowEntry entry);
  ~ShellWindow() override;
  // Creates the native window (hidden) and its web view; waits for the engine.
  Status create();

  const std::string& label() const override { return spec_.label; }
  WebView& webview() override { return webview_; }
  ShellWebView& shell_webview() { return webview_; }
  Status set_title(std::string_view title) override;
  Status show() override;
  Status set_focus() override;
  Status unminimize() override;
  Status set_fullscreen(bool on) override;
  Status set_decorations(bool on) override;
  Status set_position(Position outer) override;
  Status set_size(Size inner) override;
  Status maximize() override;
  Result<bool> is_fullscreen() override { return fullscreen_; }
  Result<bool> is_maximized() override;
  Result<bool> is_minimized() override;
  Result<bool> is_visible() override;
  Result<bool> is_decorated() override;
  Result<Size> inner_size() override;
  Result<Position> outer_position() override;
  Result<std::vector<Monitor>> monitors() override;

  HWND hwnd() const { return hwnd_; }
  ICoreWebView2* core() const { return core_.get(); }
  ICoreWebView2Controller* controller() const { return controller_.get(); }
  ShellApp& app() { return app_; }
  const WindowEntry& spec() const { return spec_; }
  const WindowHooks& hooks() const { return spec_.hooks; }
  void set_menu(HMENU menu);
  // Asks the page whether it may be left (its beforeunload) before the
  // window closes; false when there is nothing to ask and it closes now.
  bool ask_page_before_closing() { return leave_.ask_page_before_closing(); }
  // Runs work from the window's message loop, after the current event.
  void later(std::function<void()> work);
  // Puts the menu bar in keyboard mode; false without a bar (fullscreen).
  bool enter_menu_bar();
  bool minimized_page() const { return page_hidden_; }
  bool window_fullscreen() const { return fullscreen_; }
  // The address of the shell's start page.
  std::wstring start_address() const;

  // The window's concerns, each subscribed to the engine events it carries.
  PageLeave& leave() { return leave_; }
  NavigationGuard& navigation() { return navigation_; }
  LoadFailures& load_failures() { return load_failures_; }
  WebViewSetup& web_view_setup() { return setup_; }
  Questions& questions() { return questions_; }
  Downloads& downloads() { return downloads_; }
  PageFullscreen& page_fullscreen() { return page_fullscreen_; }
  PageHang& page_hang() { return page_hang_; }

  // Made (again) by the web view's set-up; let go when the engine died.
  void set_engine(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> core);
  void drop_engine();
  // Every concern subscribes to its events on a web view just made.
  Status attach_concerns(const ComPtr<ICoreWebView2Controller>& controller, const ComPtr<ICoreWebView2>& core);
  CrashRecovery& crash_recovery() { return crash_recovery_; }
  void fit_web_view();
  // Covers the window's monitor without caption and menu, or gives the
  // rectangle and style before it back.
  bool cover_monitor();
  void uncover_monitor();
  // Runs a change of the shell's own; the geometry it brings is so marked.
  template <class Change>
  void shell_change(Change&& change) {
    const GeometryMark before = std::exchange(mark_, GeometryMark::Shell);
    change();
    mark_ = before;
  }

  static constexpr UINT kRunLater = WM_APP + 2;
  // The window's timers.
  static constexpr UINT_PTR kLeaveTimer = 1;
  static constexpr UINT_PTR kRecreateTimer = 2;
  static constexpr UINT_PTR kLoadFailureTimer = 3;
  static constexpr UINT_PTR kHangTimer = 4;

 private:
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void grow_restored_frame();
  // Closes the web view for good (the window closes).
  void close_engine();
  // Tells the store of the outer position or inner size the window has now.
  void report_position();
  void report_size();
  // Never the user's while a page's fullscreen covers the monitor.
  GeometryMark report_mark() const;
  UINT dpi() const;
  DWORD style() const;

  ShellApp& app_;
  WindowEntry spec_;
  GeometryMark mark_ = GeometryMark::Native;  // of the reports being made
  ShellWebView webview_{*this};
  HWND hwnd_ = nullptr;
  IconHandle icon_;
  BrushHandle background_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
  bool fullscreen_ = false;
  bool decorated_ = true;
  bool page_hidden_ = false;  // the web view hidden while the window is minimized
  std::vector<std::function<void()>> later_;
  bool pending_maximize_ = false;  // maximize asked while hidden: applied when shown
  WINDOWPLACEMENT before_fullscreen_{};
  LONG_PTR style_before_fullscreen_ = 0;

  Questions questions_{*this};
  PageLeave leave_{*this};
  NavigationGuard navigation_{*this};
  LoadFailures load_failures_{*this};
  LocalScheme local_scheme_{*this};
  Downloads downloads_{*this};
  Permissions permissions_{*this};
  PageFullscreen page_fullscreen_{*this};
  CrashRecovery crash_recovery_{*this};
  PageHang page_hang_{*this};
  MenuKeys menu_keys_{*this};
  WebViewSetup setup_{*this};
};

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

  HMENU application_menu() const { return bar_; }
  // A menu command (WM_COMMAND id); false when the id is not the menu's.
  bool activate(UINT command);
  // A key pressed anywhere in the window; true when it was a menu shortcut.
  bool accelerator(const KeyChord& chord);

 private:
  enum class Kind { Custom, Predefined, Separator, Submenu, Bar };
  struct Entry {
    Kind kind = Kind::Custom;
    std::string id;
    std::string label;
    std::optional<Accelerator> accelerator;
    PredefinedItem predefined = PredefinedItem::Undo;
    std::optional<AboutMetadata> about;
    HMENU menu = nullptr;  // submenus and the bar
  };
  static constexpr UINT kFirstCommand = 1000;
  Result<MenuHandle> add(Entry entry) { return entries_.add(std::move(entry)); }
  Entry* find(MenuHandle handle) { return entries_.find(handle); }
  void run_predefined(const Entry& entry);

  ShellApp& app_;
  HandleTable<Entry> entries_;
  std::vector<MenuBarHandle> owned_;  // every menu made; a bar owns its submenus once attached
  HMENU bar_ = nullptr;
};

// The web engine's entry point, loaded from WebView2Loader.dll beside the program.
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

class ShellApp final : public Application, public Builder {
 public:
  ShellApp() = default;
  ~ShellApp() override;

  // Application
  void manage(std::shared_ptr<ShellState> state) override { state_ = std::move(state); }
  ShellState* shell_state() override { return state_.get(); }
  Window* window(std::string_view label) override;
  Result<Window*> create_window(WindowEntry entry) override;
  Status queue_webview_task(Window& window, std::function<void(WebView&)> task) override;
  MenuFacility& menus() override { return menus_; }
  Status open_url(std::string url) override;
  Status show_message_dialog(MessageDialog dialog) override;
  void exit(int status) override;
  // "Выйти из Kelvor": the main window closes as its close button does (its
  // page asked first); without one, the program ends.
  void leave_through_pages();

  // Builder
  void register_single_instance(SecondInstanceHandler handler) override;
  void register_window_state_store(std::shared_ptr<WindowObserver> store) override;
  void register_opener() override { opener_ = true; }
  void register_dialogs() override { dialogs_ = true; }
  void register_asset_server(AssetServer server) override { assets_ = std::move(server); }
  System& system() override { return system_; }
  void set_setup_hook(SetupHook hook) override { setup_ = std::move(hook); }
  void add_menu_event_handler(MenuEventHandler handler) override;
  Status build() override;
  int run_event_loop() override;

  // For the backend's own parts.
  const AssetServer& assets() const { return assets_; }
  ICoreWebView2Environment* environment() const { return environment_.get(); }
  ShellMenus& shell_menus() { return menus_; }
  WindowObserver* observer() { return store_.get(); }
  void deliver_menu_event(const std::string& id);
  void window_destroyed(ShellWindow& window);
  // Runs the message loop until done() holds; a failure when the loop ended
  // first or `what` took longer than the engine is ever given.
  Status pump_until(const std::function<bool()>& done, const char* what);
  // How long the engine's creations may take before start-up fails.
  static constexpr UINT kCreationTimeoutMs = 30'000;
  void show_about(const AboutMetadata& about);
  void run_tasks();
  // One message of the loop: menu shortcuts first, then the window's procedure.
  void dispatch(MSG& msg);
  // Posted to a window to run the queued web view tasks.
  static constexpr UINT kRunTasks = WM_APP + 1;

 private:
  Status create_environment();

 public:
  // The engine's browser process ended: a new engine, unless another window
  // of the ended one already made it.
  Status restart_environment(ICoreWebView2Environment* gone);

 private:
  Status build_steps();

  windows::WindowsSystem system_;
  AssetServer assets_;
  std::shared_ptr<ShellState> state_;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  ShellMenus menus_{*this};
  std::optional<SecondInstanceHandler> second_instance_;
  std::unique_ptr<windows::SingleInstance> single_instance_;
  std::shared_ptr<WindowObserver> store_;
  bool opener_ = false;
  bool dialogs_ = false;
  SetupHook setup_;
  std::vector<MenuEventHandler> menu_handlers_;
  HMODULE loader_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  std::vector<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
  bool runtime_missing_ = false;
  bool com_ = false;
};

}  // namespace kelvor::platform::win32
