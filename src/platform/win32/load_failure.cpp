#include "platform/win32/load_failure.hpp"

#include <utility>

#include "platform/win32/backend.hpp"
#include "platform/win32/load_error.hpp"

namespace kelvor::platform::win32 {

void LoadFailures::attach(const ComPtr<ICoreWebView2>& core) {
  // Runtimes before 1.0.1245 have no such event and refuse such pages on their own.
  if (auto core14 = core.query<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
    // Never continued past: the load fails, and its notice says what to check.
    subscribe<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
        core14.get(), &ICoreWebView2_14::add_ServerCertificateErrorDetected,
        IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
          args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
          return S_OK;
        });
  }
}

namespace {
// How long a download may take to be told after the navigation it became.
constexpr UINT kDownloadGraceMs = 1'000;
}  // namespace

void LoadFailures::failed(const Url& url, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
  const LoadOutcome outcome{false, load_error_kind(status), http, download_};
  if (outcome.error == LoadErrorKind::Aborted && http == 0 && !download_ && window_.hwnd()) {
    aborted_ = Aborted{std::string(url.href()), outcome};
    SetTimer(window_.hwnd(), ShellWindow::kLoadFailureTimer, kDownloadGraceMs, nullptr);
    return;
  }
  judge(std::string(url.href()), outcome);
}

void LoadFailures::navigation_started() {
  download_ = false;
  aborted_.reset();  // a newer page takes its place
}

void LoadFailures::download_started() {
  download_ = true;
  if (aborted_) aborted_->outcome.download = true;
  settle();
}

void LoadFailures::settle() {
  if (window_.hwnd()) KillTimer(window_.hwnd(), ShellWindow::kLoadFailureTimer);
  if (!aborted_) return;
  const Aborted aborted = *std::exchange(aborted_, std::nullopt);
  judge(aborted.uri, aborted.outcome);
}

void LoadFailures::judge(const std::string& uri, const LoadOutcome& outcome) {
  const WindowHooks& hooks = window_.hooks();
  if (!hooks.load_failed) return;
  // The failed page's notice, with "Повторить" that asks for it again.
  if (auto page = hooks.load_failed(uri, outcome)) show_page(*page);
}

void LoadFailures::show_page(const std::string& html) {
  ICoreWebView2* core = window_.core();
  if (!core) return;
  notice_pending_ = true;
  if (FAILED(core->NavigateToString(wide(html).c_str()))) notice_pending_ = false;
}

bool LoadFailures::take_notice_navigation() { return std::exchange(notice_pending_, false); }

}  // namespace kelvor::platform::win32
