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
#include "platform/win32/single_instance.hpp"
#include "platform/win32/system.hpp"
#include "platform/win32/win32_shell.hpp"

namespace kelvor::platform::win32 {

class ShellApp;
struct WindowEvents;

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

 private:
  ComPtr<ICoreWebView2Settings2> settings2();
  ShellWindow& window_;
};

class ShellWindow final : public Window {
 public:
  ShellWindow(ShellApp& app, WindowEntry entry);
  ~ShellWindow() override;
  // Creates the native window (hidden) and its web view; waits for the engine.
  Status create();

  const std::string& label() const override { return spec_.label; }
  WebView& webview() override { return webview_; }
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
  void set_menu(HMENU menu);
  // Asks the page whether it may be left (its beforeunload) before the
  // window closes; false when there is nothing to ask and it closes now.
  bool ask_page_before_closing();

 private:
  friend struct WindowEvents;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  Status create_web_view();
  void wire_events();
  Status add_resource_filters();
  // Whether a request for the local origin is answered from the bundle: the
  // served form, asked for by the shell's own page.
  bool serves_bundle(const Url& url, ICoreWebView2WebResourceRequestedEventArgs* args);
  void fit_web_view();
  // The engine's memory target as the window is minimized or shown again.
  void ask_memory(bool minimized);
  // Once the first page has loaded: the engine's own default background.
  void use_engine_background();
  // Puts the menu bar in keyboard mode; false without a bar (fullscreen).
  bool enter_menu_bar();
  void grow_restored_frame();
  // Tells the store of the outer position or inner size the window has now.
  void report_position();
  void report_size();
  // Never the user's while a page's fullscreen covers the monitor.
  GeometryMark report_mark() const { return page_fullscreen_ ? GeometryMark::Shell : mark_; }
  // Runs a change of the shell's own; the geometry it brings is so marked.
  template <class Change>
  void shell_change(Change&& change) {
    const GeometryMark before = std::exchange(mark_, GeometryMark::Shell);
    change();
    mark_ = before;
  }
  UINT dpi() const;
  DWORD style() const;
  // The page let the user go (or cannot answer): the window closes.
  void let_go();
  // Runs work from the window's message loop, after the current event.
  void later(std::function<void()> work);
  // The engine's browser process is gone: a new engine in this window, at the page it showed.
  void recreate_engine();
  // A page's element goes fullscreen or leaves it: the monitor covered and
  // given back, as the shell's own change, never the window's fullscreen.
  void page_fullscreen(bool on);
  // Covers the window's monitor without caption and menu, or gives the
  // rectangle and style before it back.
  bool cover_monitor();
  void uncover_monitor();
  static constexpr UINT kRunLater = WM_APP + 2;
  static constexpr UINT_PTR kLeaveTimer = 1;

  ShellApp& app_;
  WindowEntry spec_;
  GeometryMark mark_ = GeometryMark::Native;  // of the reports being made
  ShellWebView webview_{*this};
  HWND hwnd_ = nullptr;
  IconHandle icon_;
  BrushHandle background_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> core_;
  // The kept top-level navigations under way, by the engine's id.
  std::map<UINT64, Url> navigations_;
  bool fullscreen_ = false;
  bool decorated_ = true;
  bool page_hidden_ = false;  // the web view hidden while the window is minimized
  bool alt_alone_ = false;    // Alt is down in the page and no other key came since
  bool painted_ = false;      // the configured background is done with
  // Downloads held for the learner's answer about a page's automatic downloads.
  struct HeldDownload {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  std::vector<HeldDownload> held_downloads_;
  std::uint64_t page_ = 0;      // one more at each page that loads
  std::wstring clicked_uri_;    // the last navigation the learner started
  // The page a new engine loads again: the last kept page that loaded.
  std::wstring last_page_;
  ICoreWebView2Environment* engine_ = nullptr;  // the environment the web view came from (not owned)
  bool notice_pending_ = false;  // the next navigation is the shell's notice document
  static constexpr UINT_PTR kRecreateTimer = 2;
  bool page_fullscreen_ = false;
  std::optional<std::pair<Size, Position>> held_;  // the geometry during the page's fullscreen
  bool leaving_ = false;   // the leave navigation asked the page
  bool let_go_ = false;    // the page let the window close
  std::vector<std::function<void()>> later_;
  bool pending_maximize_ = false;  // maximize asked while hidden: applied when shown
  WINDOWPLACEMENT before_fullscreen_{};
  LONG_PTR style_before_fullscreen_ = 0;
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
