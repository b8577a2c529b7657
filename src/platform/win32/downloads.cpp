#include "platform/win32/downloads.hpp"

#include <utility>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {

// The engine writes the file as "<name>.crdownload" until it is whole.
constexpr std::string_view kPartialSuffix = ".crdownload";

}  // namespace

struct DownloadEvents {
  static HRESULT starting(Downloads& self, ICoreWebView2DownloadStartingEventArgs* args) {
    ShellWindow& window = self.window_;
    const WindowHooks& hooks = window.hooks();
    window.load_failures().download_started();  // the navigation it came of shows nothing
    ComPtr<ICoreWebView2DownloadOperation> download;
    CoTaskText uri, source;
    if (SUCCEEDED(args->get_DownloadOperation(download.put())) && download) download->get_Uri(uri.put());
    if (window.core()) window.core()->get_Source(source.put());
    if (!uri.text || !hooks.download_started) {
      args->put_Cancel(TRUE);  // nothing is written
      return S_OK;
    }
    // The engine tells neither who started a download nor whether it was a
    // click; a download that follows the learner's own navigation was one.
    DownloadStart start;
    start.uri = narrow(uri.text);
    start.page_uri = source.text ? narrow(source.text) : std::string();
    start.page = window.navigation().page();
    const std::wstring& clicked = window.navigation().clicked_uri();
    start.user_gesture = !clicked.empty() && clicked == uri.text;
    const DownloadAnswer answer = hooks.download_started(start);
    switch (answer.action) {
      case DownloadAction::Save: self.save(args); return S_OK;
      case DownloadAction::Cancel: args->put_Cancel(TRUE); return S_OK;
      case DownloadAction::Ask:
      case DownloadAction::Hold: break;
    }
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    args->AddRef();
    self.held_.push_back({ComPtr<ICoreWebView2DownloadStartingEventArgs>::adopt(args), deferral});
    if (answer.action == DownloadAction::Ask) {
      window.questions().ask(answer.question, [&self](bool yes) { self.answered(yes); });
    }
    return S_OK;
  }
};

void Downloads::attach(const ComPtr<ICoreWebView2>& core) {
  if (auto core4 = core.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    subscribe<ICoreWebView2DownloadStartingEventHandler>(
        core4.get(), &ICoreWebView2_4::add_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          return DownloadEvents::starting(*this, args);
        });
  }
}

bool Downloads::take_input(const MSG& msg) {
  const HWND window = window_.hwnd();
  if (!window || !msg.hwnd || msg.hwnd == window || !IsChild(window, msg.hwnd)) return false;
  switch (msg.message) {
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: case WM_XBUTTONDOWN:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK: case WM_XBUTTONDBLCLK:
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_POINTERDOWN: {
      const WindowHooks& hooks = window_.hooks();
      if (hooks.page_input) hooks.page_input(window_.navigation().page());
      break;
    }
    default:
      break;
  }
  return true;
}

void Downloads::answered(bool yes) {
  const WindowHooks& hooks = window_.hooks();
  if (hooks.automatic_downloads_answered) hooks.automatic_downloads_answered(yes);
  for (Held& held : std::exchange(held_, {})) {
    if (yes) save(held.args.get()); else held.args->put_Cancel(TRUE);
    held.deferral->Complete();
  }
}

// A kept download goes to the user's Downloads folder under a name of its
// own (the core's rule). The engine's own download UI stays (Handled FALSE):
// it shows the progress, the failure and "open" / "show in folder" in
// Russian (the engine's UI language), on the system's own terms for
// running what was saved.
void Downloads::save(ICoreWebView2DownloadStartingEventArgs* args) {
  const WindowHooks& hooks = window_.hooks();
  CoTaskText suggested;
  const std::wstring folder = windows::downloads_directory().wstring();
  args->get_ResultFilePath(suggested.put());
  std::wstring offered = suggested.text ? suggested.text : L"";
  offered.erase(0, offered.find_last_of(L"\\/") + 1);
  if (folder.empty() || !hooks.download_file_name) return;
  const NameTaken taken = [&folder](const std::string& name) {
    return GetFileAttributesW((folder + L"\\" + wide(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  const std::optional<std::string> name = hooks.download_file_name(narrow(offered), kPartialSuffix, taken);
  if (!name) {
    args->put_Cancel(TRUE);  // no free name: nothing is overwritten
    return;
  }
  args->put_ResultFilePath((folder + L"\\" + wide(*name)).c_str());
}

}  // namespace kelvor::platform::win32
