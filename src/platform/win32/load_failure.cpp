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

void LoadFailures::failed(const Url& url, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const WindowHooks& hooks = window_.hooks();
  if (!hooks.load_failed) return;
  // The failed page's notice, with "Повторить" that asks for it again.
  if (auto page = hooks.load_failed(std::string(url.href()), load_error_kind(status))) show_page(*page);
}

void LoadFailures::show_page(const std::string& html) {
  ICoreWebView2* core = window_.core();
  if (!core) return;
  notice_pending_ = true;
  if (FAILED(core->NavigateToString(wide(html).c_str()))) notice_pending_ = false;
}

bool LoadFailures::take_notice_navigation() { return std::exchange(notice_pending_, false); }

}  // namespace kelvor::platform::win32
