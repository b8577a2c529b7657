#include "platform/win32/crash_recovery.hpp"

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {

struct CrashEvents {
  static HRESULT process_failed(CrashRecovery& self, ICoreWebView2ProcessFailedEventArgs* args) {
    ShellWindow& window = self.window_;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const bool page_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    const bool engine_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!page_gone && !engine_gone) return S_OK;  // frames, helpers and the GPU come back on their own
    // Ended for the learner's reload of a page that hung: no crash.
    if (page_gone && window.page_hang().process_ended()) return S_OK;
    // The page cannot answer any more; the user asked to leave.
    if (window.leave().leaving()) {
      window.leave().let_go();
      return S_OK;
    }
    if (engine_gone) {
      // Every object of the old engine is dead: it is replaced from the loop.
      window.later([&self] { self.recreate_engine(); });
      return S_OK;
    }
    const WindowHooks& hooks = window.hooks();
    if (!hooks.web_process_ended || !window.core()) return S_OK;
    CoTaskText source;
    window.core()->get_Source(source.put());
    const CrashAnswer answer = hooks.web_process_ended(source.text ? narrow(source.text) : std::string(),
                                                       static_cast<std::int64_t>(GetTickCount64()) * 1000);
    if (answer.response == CrashResponse::Reload) {
      window.core()->Reload();
    } else {
      window.load_failures().show_page(answer.page);
    }
    return S_OK;
  }
};

void CrashRecovery::attach(const ComPtr<ICoreWebView2>& core) {
  subscribe<ICoreWebView2ProcessFailedEventHandler>(
      core.get(), &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        return CrashEvents::process_failed(*this, args);
      });
}

void CrashRecovery::recreate_engine() {
  if (!window_.hwnd() || window_.leave().let_go_done()) return;
  // The dead engine's objects are let go without Close: its process is gone.
  window_.drop_engine();
  Status made = window_.app().restart_environment(window_.web_view_setup().environment());
  if (made) made = window_.web_view_setup().make();
  const std::wstring& last = window_.navigation().last_page();
  if (!made || FAILED(window_.core()->Navigate((last.empty() ? window_.start_address() : last).c_str()))) {
    // Never a dead window: the engine is tried again while the window stays.
    window_.drop_engine();
    SetTimer(window_.hwnd(), ShellWindow::kRecreateTimer, 2'000, nullptr);
  }
}

}  // namespace kelvor::platform::win32
