// The shell's window: its frame, geometry, fullscreen and menu bar, and the
// messages that reach it.
#include "platform/win32/backend.hpp"

#include <cmath>
#include <utility>

#include "platform/win32/window_icon.hpp"

namespace kelvor::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"KelvorWindow";
constexpr DWORD kDecoratedStyle = WS_OVERLAPPEDWINDOW;

int scale(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

}  // namespace

ShellWindow::ShellWindow(ShellApp& app, WindowEntry entry) : app_(app), spec_(std::move(entry)) {}

ShellWindow::~ShellWindow() {
  close_engine();
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

// Let go before Close: closing takes the engine's windows, and the focus
// that comes back to this one must not reach the closed web view.
void ShellWindow::close_engine() {
  ComPtr<ICoreWebView2Controller> closing = std::move(controller_);
  core_ = nullptr;
  if (closing) closing->Close();
}

UINT ShellWindow::dpi() const {
  const UINT value = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
  return value ? value : 96;
}

DWORD ShellWindow::style() const { return static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)); }

Status ShellWindow::create() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto& rgba = spec_.background_rgba;
  background_.reset(CreateSolidBrush(RGB(rgba[0], rgba[1], rgba[2])));
  icon_.reset(windows::load_window_icon(instance));

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = background_.get();
  wc.lpszClassName = kWindowClass;
  wc.hIcon = icon_.get();
  wc.hIconSm = icon_.get();
  if (!GetClassInfoExW(instance, kWindowClass, &wc) && !RegisterClassExW(&wc)) {
    return fail(describe_failure("RegisterClassEx", HRESULT_FROM_WIN32(GetLastError())));
  }
  hwnd_ = CreateWindowExW(0, kWindowClass, wide(spec_.title).c_str(), kDecoratedStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                          nullptr, instance, this);
  if (!hwnd_) return fail(describe_failure("CreateWindowEx", HRESULT_FROM_WIN32(GetLastError())));
  if (icon_.get()) {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.get()));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_.get()));
  }

  // The configured size in this monitor's pixels, centred on its work area.
  const UINT window_dpi = dpi();
  RECT outer{0, 0, scale(spec_.width, window_dpi), scale(spec_.height, window_dpi)};
  AdjustWindowRectExForDpi(&outer, kDecoratedStyle, GetMenu(hwnd_) != nullptr, 0, window_dpi);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT& area = monitor.rcWork;
  const int w = outer.right - outer.left, h = outer.bottom - outer.top;
  SetWindowPos(hwnd_, nullptr, area.left + ((area.right - area.left) - w) / 2,
               area.top + ((area.bottom - area.top) - h) / 2, w, h,
               SWP_NOZORDER | SWP_NOACTIVATE);
  if (app_.shell_menus().application_menu()) set_menu(app_.shell_menus().application_menu());

  if (Status web = setup_.make(); !web) return web;
  // The store follows the window from here on: the moves and sizes of its
  // creation (centring it, the engine's set-up) only told it where it is.
  if (WindowObserver* store = app_.observer()) store->window_created(*this);
  if (spec_.visible) (void)show();
  HRESULT navigated = core_->Navigate(start_address().c_str());
  if (FAILED(navigated)) return fail(describe_failure("Navigate", navigated));
  return {};
}

bool ShellWindow::enter_menu_bar() {
  if (!hwnd_ || !GetMenu(hwnd_)) return false;
  // As the keyboard does: the bar's first menu selected, none opened.
  return PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, 0) != FALSE;
}

GeometryMark ShellWindow::report_mark() const { return page_fullscreen_.on() ? GeometryMark::Shell : mark_; }

void ShellWindow::set_menu(HMENU menu) {
  // A fullscreen window shows no menu bar; leaving fullscreen brings it.
  if (fullscreen_) return;
  // The menu bar takes its height from the client area; the client keeps its
  // size, unless the window is maximized or minimized and has no size of its own.
  RECT client;
  GetClientRect(hwnd_, &client);
  const bool had_menu = GetMenu(hwnd_) != nullptr;
  SetMenu(hwnd_, menu);
  if (IsZoomed(hwnd_) || IsIconic(hwnd_)) {
    // The store maximizes before the bar comes: the frame it restores to
    // was sized for a page area without it.
    if (IsZoomed(hwnd_) && !had_menu && menu) grow_restored_frame();
    return;
  }
  (void)set_size(Size{static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)});
}

void ShellWindow::grow_restored_frame() {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  RECT with{}, without{};
  if (!GetWindowPlacement(hwnd_, &placement) || !AdjustWindowRectExForDpi(&with, style(), TRUE, 0, dpi()) ||
      !AdjustWindowRectExForDpi(&without, style(), FALSE, 0, dpi())) {
    return;
  }
  placement.rcNormalPosition.bottom += (with.bottom - with.top) - (without.bottom - without.top);
  // Stays maximized: only the restored frame changes.
  placement.showCmd = SW_SHOWMAXIMIZED;
  shell_change([&] { SetWindowPlacement(hwnd_, &placement); });
}

LRESULT CALLBACK ShellWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<ShellWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) self->hwnd_ = hwnd;
  return self->handle(message, wparam, lparam);
}

LRESULT ShellWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // Minimized, the page is hidden (the engine then lowers its work)
      // rather than squeezed to nothing.
      if (const bool minimized = wparam == SIZE_MINIMIZED; controller_ && minimized != page_hidden_) {
        controller_->put_IsVisible(minimized ? FALSE : TRUE);
        page_hidden_ = minimized;
        setup_.ask_memory(minimized);
      }
      if (wparam != SIZE_MINIMIZED) fit_web_view();
      report_size();
      return 0;
    case WM_MOVE:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      report_position();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT window_dpi = dpi();
      RECT min{0, 0, scale(spec_.min_width, window_dpi), scale(spec_.min_height, window_dpi)};
      AdjustWindowRectExForDpi(&min, style(), GetMenu(hwnd_) != nullptr, 0, window_dpi);
      info->ptMinTrackSize = POINT{min.right - min.left, min.bottom - min.top};
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
      menu_keys_.menu_loop(message == WM_ENTERMENULOOP);
      break;
    case WM_COMMAND:
      if (HIWORD(wparam) == 0 && app_.shell_menus().activate(LOWORD(wparam))) return 0;
      break;
    case ShellApp::kRunTasks:
      app_.run_tasks();
      return 0;
    case WM_QUERYENDSESSION:
      // Log-off or shutdown: the state is written now, as the process may
      // be ended at any moment once the session ends.
      if (WindowObserver* store = app_.observer()) store->application_exit(app_);
      return TRUE;
    case WM_ENDSESSION:
      if (WindowObserver* store = app_.observer(); store && wparam) store->application_exit(app_);
      return 0;
    case kRunLater: {
      std::vector<std::function<void()>> work = std::exchange(later_, {});
      for (auto& item : work) item();
      return 0;
    }
    case WM_TIMER:
      if (wparam == kRecreateTimer) {
        KillTimer(hwnd_, kRecreateTimer);
        crash_recovery_.recreate_engine();
        return 0;
      }
      if (wparam == kLoadFailureTimer) {
        load_failures_.settle();
        return 0;
      }
      if (wparam == kHangTimer) {
        KillTimer(hwnd_, kHangTimer);
        page_hang_.check();
        return 0;
      }
      if (wparam != kLeaveTimer) break;
      leave_.timed_out();
      return 0;
    case WM_CLOSE:
      if (ask_page_before_closing()) return 0;
      if (WindowObserver* store = app_.observer()) store->close_requested(*this);
      close_engine();
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      hwnd_ = nullptr;
      app_.window_destroyed(*this);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void ShellWindow::later(std::function<void()> work) {
  later_.push_back(std::move(work));
  if (hwnd_) PostMessageW(hwnd_, kRunLater, 0, 0);
}

void ShellWindow::report_position() {
  RECT r;
  if (!GetWindowRect(hwnd_, &r)) return;
  if (WindowObserver* store = app_.observer()) store->window_moved(*this, Position{r.left, r.top}, report_mark());
}

void ShellWindow::report_size() {
  RECT r;
  if (!GetClientRect(hwnd_, &r)) return;
  const Size inner{static_cast<std::uint32_t>(r.right), static_cast<std::uint32_t>(r.bottom)};
  if (WindowObserver* store = app_.observer()) store->window_resized(*this, inner, report_mark());
}

Status ShellWindow::set_title(std::string_view title) {
  if (!hwnd_ || !SetWindowTextW(hwnd_, wide(title).c_str())) return fail("SetWindowText failed");
  return {};
}

Status ShellWindow::show() {
  if (!hwnd_) return fail("no window");
  if (IsWindowVisible(hwnd_)) return {};
  if (pending_maximize_) {
    // The store's maximize, held back while the window was hidden: its moves
    // are the restore's, not the user's (they would take prev_x and prev_y).
    shell_change([&] { ShowWindow(hwnd_, SW_SHOWMAXIMIZED); });
    pending_maximize_ = false;
  } else {
    ShowWindow(hwnd_, SW_SHOW);
  }
  fit_web_view();
  return {};
}

Status ShellWindow::set_focus() {
  if (!hwnd_) return fail("no window");
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return {};
}

Status ShellWindow::unminimize() {
  if (!hwnd_) return fail("no window");
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  return {};
}

bool ShellWindow::cover_monitor() {
  // Covers the whole monitor the window is on; the placement comes back after.
  before_fullscreen_.length = sizeof before_fullscreen_;
  if (!GetWindowPlacement(hwnd_, &before_fullscreen_)) return false;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
  style_before_fullscreen_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  SetWindowLongPtrW(hwnd_, GWL_STYLE, (style_before_fullscreen_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
  SetMenu(hwnd_, nullptr);
  const RECT& m = monitor.rcMonitor;
  SetWindowPos(hwnd_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
               SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
  fit_web_view();
  return true;
}

void ShellWindow::uncover_monitor() {
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style_before_fullscreen_);
  SetMenu(hwnd_, app_.shell_menus().application_menu());
  SetWindowPlacement(hwnd_, &before_fullscreen_);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
  fit_web_view();
}

Status ShellWindow::set_fullscreen(bool on) {
  if (!hwnd_) return fail("no window");
  if (on == fullscreen_) return {};
  // Over a page's fullscreen the monitor is covered already: only the state changes.
  if (!page_fullscreen_.on()) {
    if (on && !cover_monitor()) return fail("the monitor cannot be covered");
    if (!on) uncover_monitor();
  }
  fullscreen_ = on;
  return {};
}

Status ShellWindow::set_decorations(bool on) {
  if (!hwnd_) return fail("no window");
  if (on == decorated_) return {};
  LONG_PTR s = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  s = on ? (s | kDecoratedStyle) : ((s & ~kDecoratedStyle) | WS_POPUP);
  SetWindowLongPtrW(hwnd_, GWL_STYLE, s);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  decorated_ = on;
  return {};
}

Status ShellWindow::set_position(Position outer) {
  if (!hwnd_ || !SetWindowPos(hwnd_, nullptr, outer.x, outer.y, 0, 0,
                              SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail("SetWindowPos failed");
  }
  // The answer, also when nothing moved and the system sent no WM_MOVE.
  report_position();
  return {};
}

Status ShellWindow::set_size(Size inner) {
  if (!hwnd_) return fail("no window");
  RECT r{0, 0, static_cast<LONG>(inner.width), static_cast<LONG>(inner.height)};
  if (!AdjustWindowRectExForDpi(&r, style(), GetMenu(hwnd_) != nullptr, 0, dpi())) {
    return fail("AdjustWindowRectExForDpi failed");
  }
  if (!SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                    SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    return fail("SetWindowPos failed");
  }
  report_size();  // the answer, also when the size did not change
  return {};
}

Status ShellWindow::maximize() {
  if (!hwnd_) return fail("no window");
  // Maximizing shows a window; a hidden one is maximized when it is shown.
  if (!IsWindowVisible(hwnd_)) {
    pending_maximize_ = true;
    return {};
  }
  ShowWindow(hwnd_, SW_MAXIMIZE);
  return {};
}

Result<bool> ShellWindow::is_maximized() {
  if (!hwnd_) return fail("no window");
  return pending_maximize_ || IsZoomed(hwnd_) != FALSE;
}

Result<bool> ShellWindow::is_minimized() {
  if (!hwnd_) return fail("no window");
  return IsIconic(hwnd_) != FALSE;
}

Result<bool> ShellWindow::is_visible() {
  if (!hwnd_) return fail("no window");
  return IsWindowVisible(hwnd_) != FALSE;
}

Result<bool> ShellWindow::is_decorated() {
  if (!hwnd_) return fail("no window");
  return decorated_;
}

Result<Size> ShellWindow::inner_size() {
  if (page_fullscreen_.on() && page_fullscreen_.held()) return page_fullscreen_.held()->first;
  RECT r;
  if (!hwnd_ || !GetClientRect(hwnd_, &r)) return fail("GetClientRect failed");
  return Size{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
}

Result<Position> ShellWindow::outer_position() {
  if (page_fullscreen_.on() && page_fullscreen_.held()) return page_fullscreen_.held()->second;
  RECT r;
  if (!hwnd_ || !GetWindowRect(hwnd_, &r)) return fail("GetWindowRect failed");
  return Position{r.left, r.top};
}

Result<std::vector<Monitor>> ShellWindow::monitors() {
  std::vector<Monitor> found;
  auto collect = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
      const RECT& r = info.rcMonitor;
      reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
          Monitor{Position{r.left, r.top},
                  Size{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)}});
    }
    return TRUE;
  };
  if (!EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&found))) {
    return fail("EnumDisplayMonitors failed");
  }
  return found;
}

}  // namespace kelvor::platform::win32
