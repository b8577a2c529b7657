#include "platform/win32/page_leave.hpp"

#include <cwchar>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {

// Leaving is asked as a navigation away would be: Close() of the controller
// never runs the page's beforeunload, a navigation does, and the engine
// raises ScriptDialogOpening for it before the navigation starts.
constexpr wchar_t kLeaveUri[] = L"about:blank#kelvor-leave";
// A page that neither asks nor lets go in this time is taken for hung: it
// cannot hold the window. A question that is up waits for the user.
constexpr UINT kLeaveTimeoutMs = 10'000;

}  // namespace

bool PageLeave::ask_page_before_closing() {
  ICoreWebView2* core = window_.core();
  if (let_go_ || !core) return false;
  // Each close asks anew; one made while the page is asked waits for it.
  if (leaving_) return true;
  if (FAILED(core->Navigate(kLeaveUri))) return false;
  leaving_ = true;
  SetTimer(window_.hwnd(), ShellWindow::kLeaveTimer, kLeaveTimeoutMs, nullptr);
  return true;
}

bool PageLeave::take_navigation(const wchar_t* uri, ICoreWebView2NavigationStartingEventArgs* args) {
  if (!leaving_) return false;
  // The leave navigation starts: the page let the user go. It goes no
  // further; the page stays as it was until the window is gone.
  if (uri && std::wcscmp(uri, kLeaveUri) == 0) {
    args->put_Cancel(TRUE);
    let_go();
    return true;
  }
  leaving_ = false;  // another navigation took the leave's place
  if (window_.hwnd()) KillTimer(window_.hwnd(), ShellWindow::kLeaveTimer);
  return false;
}

void PageLeave::page_asks() {
  if (window_.hwnd()) KillTimer(window_.hwnd(), ShellWindow::kLeaveTimer);
}

void PageLeave::answered(bool leave) {
  if (!leave) {
    leaving_ = false;  // staying: a later hang of the page is not a leave
  } else if (leaving_ && window_.hwnd()) {
    SetTimer(window_.hwnd(), ShellWindow::kLeaveTimer, kLeaveTimeoutMs, nullptr);
  }
}

void PageLeave::timed_out() {
  KillTimer(window_.hwnd(), ShellWindow::kLeaveTimer);
  if (leaving_) let_go();
}

void PageLeave::let_go() {
  if (let_go_ || !window_.hwnd()) return;
  let_go_ = true;
  leaving_ = false;
  KillTimer(window_.hwnd(), ShellWindow::kLeaveTimer);
  PostMessageW(window_.hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace kelvor::platform::win32
