#include "platform/win32/backend.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <cmath>
#include <cwchar>
#include <utility>

#include "core/new_window.hpp"
#include "kelvor/config.hpp"
#include "platform/win32/load_error.hpp"
#include "platform/win32/question.hpp"
#include "platform/win32/window_icon.hpp"

namespace kelvor::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"KelvorWindow";
constexpr DWORD kDecoratedStyle = WS_OVERLAPPEDWINDOW;

std::wstring local_origin() { return L"http://" + wide(config::LOCAL_ASSET_HOST); }

// The start-up script runs for the top-level document only; the engine would
// also run it in every frame.
std::wstring top_frame_only(const std::string& script) {
  return wide("if (window.top === window) {\n" + script + "\n}");
}

std::string without_fragment(const Url& url) {
  std::string href(url.href());
  return href.substr(0, href.find('#'));
}

// The ASCII origin of a page URL, "null" when it has none.
std::string origin_of(const std::wstring& uri) {
  auto url = Url::parse(narrow(uri));
  return url ? url->origin() : "null";
}

// The page's title; empty when the engine named an untitled document by its
// address (the full URL, or as shown without "http://" and a lone "/").
std::string document_title(const wchar_t* title, const wchar_t* source) {
  if (!title) return {};
  const std::wstring text(title);
  if (source && *source) {
    std::wstring shown(source);
    if (shown.rfind(L"http://", 0) == 0) shown.erase(0, 7);
    if (text == source || text == shown ||
        (!shown.empty() && shown.back() == L'/' && text == shown.substr(0, shown.size() - 1))) {
      return {};
    }
  }
  return narrow(text);
}

std::wstring reason_phrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 500: return L"Internal Server Error";
    default: return L"";
  }
}

// Leaving is asked as a navigation away would be: Close() of the controller
// never runs the page's beforeunload, a navigation does, and the engine
// raises ScriptDialogOpening for it before the navigation starts.
constexpr wchar_t kLeaveUri[] = L"about:blank#kelvor-leave";
// A page that neither asks nor lets go in this time is taken for hung: it
// cannot hold the window. A question that is up waits for the user.
constexpr UINT kLeaveTimeoutMs = 10'000;

// The user's Downloads folder; empty when the system names none.
std::wstring downloads_folder() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path) folder = path;
  CoTaskMemFree(path);
  return folder;
}

int scale(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / 96.0)); }

}  // namespace

// ---- web view ------------------------------------------------------------------

Status ShellWebView::navigate(const Url& url) {
  ICoreWebView2* core = window_.core();
  if (!core) return fail("no web view");
  HRESULT r = core->Navigate(wide(url.href()).c_str());
  return checked(r, "Navigate");
}

Status ShellWebView::reload() {
  ICoreWebView2* core = window_.core();
  if (!core) return fail("no web view");
  HRESULT r = core->Reload();
  return checked(r, "Reload");
}

Status ShellWebView::evaluate_script(std::string_view script) {
  ICoreWebView2* core = window_.core();
  if (!core) return fail("no web view");
  HRESULT r = core->ExecuteScript(wide(script).c_str(), nullptr);
  return checked(r, "ExecuteScript");
}

Status ShellWebView::set_zoom(double factor) {
  ICoreWebView2Controller* controller = window_.controller();
  if (!controller) return fail("no web view");
  HRESULT r = controller->put_ZoomFactor(factor);
  return checked(r, "put_ZoomFactor");
}

ComPtr<ICoreWebView2Settings2> ShellWebView::settings2() {
  ICoreWebView2* core = window_.core();
  if (!core) return {};
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(core->get_Settings(settings.put())) || !settings) return {};
  return settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2);
}

Result<std::string> ShellWebView::user_agent() {
  ComPtr<ICoreWebView2Settings2> settings = settings2();
  if (!settings) return fail("no ICoreWebView2Settings2");
  CoTaskText agent;
  HRESULT r = settings->get_UserAgent(agent.put());
  if (FAILED(r)) return fail(describe_failure("get_UserAgent", r));
  return agent.text ? narrow(agent.text) : std::string();
}

Status ShellWebView::set_user_agent(std::string_view agent) {
  ComPtr<ICoreWebView2Settings2> settings = settings2();
  if (!settings) return fail("no ICoreWebView2Settings2");
  HRESULT r = settings->put_UserAgent(wide(agent).c_str());
  return checked(r, "put_UserAgent");
}

// ---- window ----------------------------------------------------------------------

ShellWindow::ShellWindow(ShellApp& app, WindowEntry entry) : app_(app), spec_(std::move(entry)) {}

ShellWindow::~ShellWindow() {
  if (controller_) controller_->Close();
  core_ = nullptr;
  controller_ = nullptr;
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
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

  if (Status web = create_web_view(); !web) return web;
  // The store follows the window from here on: the moves and sizes of its
  // creation (centring it, the engine's set-up) only told it where it is.
  if (WindowObserver* store = app_.observer()) store->window_created(*this);
  if (spec_.visible) (void)show();
  const std::wstring start = local_origin() + L"/" + wide(spec_.start_path);
  HRESULT navigated = core_->Navigate(start.c_str());
  if (FAILED(navigated)) return fail(describe_failure("Navigate", navigated));
  return {};
}

Status ShellWindow::create_web_view() {
  engine_ = app_.environment();
  auto creation = std::make_shared<Creation<ICoreWebView2Controller>>();
  auto handler = make_creation_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, creation);
  HRESULT started = app_.environment()->CreateCoreWebView2Controller(hwnd_, handler.get());
  if (FAILED(started)) return fail(describe_failure("CreateCoreWebView2Controller", started));
  if (Status pumped = app_.pump_until([&] { return creation->done; }, "creating the web view"); !pumped) {
    return pumped;
  }
  const HRESULT outcome = creation->outcome;
  if (FAILED(outcome) || !creation->created) {
    return fail(describe_failure("CreateCoreWebView2Controller", FAILED(outcome) ? outcome : E_POINTER));
  }
  controller_ = std::move(creation->created);
  HRESULT r = controller_->get_CoreWebView2(core_.put());
  if (FAILED(r) || !core_) return fail(describe_failure("get_CoreWebView2", FAILED(r) ? r : E_POINTER));

  // The background until the first page has loaded (no white flash at start).
  if (auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const auto& rgba = spec_.background_rgba;
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{rgba[3], rgba[0], rgba[1], rgba[2]});
  }
  ComPtr<ICoreWebView2Settings> settings;
  r = core_->get_Settings(settings.put());
  if (FAILED(r) || !settings) return fail(describe_failure("get_Settings", FAILED(r) ? r : E_POINTER));
  settings->put_AreDevToolsEnabled(spec_.devtools ? TRUE : FALSE);
  settings->put_AreDefaultContextMenusEnabled(TRUE);
  // The shell asks its own questions (before leaving a page above all); the
  // engine takes this when a document loads, so it is set before the first.
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  // A failed load shows the shell's Russian notice in its place, not the
  // engine's page in the system's language.
  settings->put_IsBuiltInErrorPageEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  if (auto settings4 = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    settings4->put_IsGeneralAutofillEnabled(TRUE);
  }
  if (auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    settings5->put_IsPinchZoomEnabled(FALSE);
  }

  if (!spec_.initialization_script.empty()) {
    r = core_->AddScriptToExecuteOnDocumentCreated(top_frame_only(spec_.initialization_script).c_str(),
                                                   nullptr);
    if (FAILED(r)) return fail(describe_failure("AddScriptToExecuteOnDocumentCreated", r));
  }
  if (Status filtered = add_resource_filters(); !filtered) return filtered;
  wire_events();
  fit_web_view();
  // A web view made again while the window is minimized starts hidden.
  controller_->put_IsVisible(page_hidden_ ? FALSE : TRUE);
  if (page_hidden_) ask_memory(true);
  return {};
}

// One handler per engine event; each converts the engine's arguments and
// hands them to the window's hooks.
struct WindowEvents {
  static HRESULT resource_requested(ShellWindow& self, ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    CoTaskText uri;
    if (FAILED(request->get_Uri(uri.put())) || !uri.text) return S_OK;
    auto url = Url::parse(narrow(uri.text));
    if (!url || url->host() != config::LOCAL_ASSET_HOST || !self.app_.assets()) return S_OK;
    AssetResponse reply;
    if (self.serves_bundle(*url, args)) {
      reply = self.app_.assets()(url->path(), narrow(local_origin()));
    } else {
      // Answered here, so the request never reaches a server on the user's machine.
      reply.status = 403;
      reply.content_type = "text/plain";
    }
    std::wstring headers = L"Content-Type: " + wide(reply.content_type);
    for (const auto& [name, value] : reply.headers) headers += L"\r\n" + wide(name) + L": " + wide(value);
    ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
        reinterpret_cast<const BYTE*>(reply.body.data()), static_cast<UINT>(reply.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(self.app_.environment()->CreateWebResourceResponse(
            body.get(), reply.status, reason_phrase(reply.status).c_str(), headers.c_str(), response.put()))) {
      args->put_Response(response.get());
    }
    return S_OK;
  }

  static HRESULT navigation_starting(ShellWindow& self, ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskText uri;
    std::optional<Url> url;
    if (SUCCEEDED(args->get_Uri(uri.put())) && uri.text) url = Url::parse(narrow(uri.text));
    if (self.leaving_) {
      // The leave navigation starts: the page let the user go. It goes no
      // further; the page stays as it was until the window is gone.
      if (uri.text && std::wcscmp(uri.text, kLeaveUri) == 0) {
        args->put_Cancel(TRUE);
        self.let_go();
        return S_OK;
      }
      self.leaving_ = false;  // another navigation took the leave's place
      if (self.hwnd_) KillTimer(self.hwnd_, ShellWindow::kLeaveTimer);
    }
    // The shell's own notice document: not a page the policy judges.
    if (std::exchange(self.notice_pending_, false)) return S_OK;
    const WindowHooks& hooks = self.spec_.hooks;
    const bool keep = url && hooks.navigation && hooks.navigation(*url);
    if (!keep) {
      args->put_Cancel(TRUE);
      return S_OK;
    }
    // The configured background stays only over the shell's own pages.
    if (!self.painted_ && hooks.keeps_start_background && !hooks.keeps_start_background(*url)) {
      self.painted_ = true;
      self.use_engine_background();
    }
    BOOL user = FALSE;
    if (SUCCEEDED(args->get_IsUserInitiated(&user)) && user && uri.text) self.clicked_uri_ = uri.text;
    UINT64 id = 0;
    if (SUCCEEDED(args->get_NavigationId(&id))) self.navigations_.insert_or_assign(id, *url);
    if (hooks.page_load) hooks.page_load(self, *url, PageLoadEvent::Started);
    return S_OK;
  }

  static HRESULT new_window_requested(ShellWindow& self, ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Never a second window, whatever the hook answers.
    args->put_Handled(TRUE);
    CoTaskText uri;
    if (FAILED(args->get_Uri(uri.put())) || !uri.text) return S_OK;
    auto url = Url::parse(narrow(uri.text));
    BOOL user = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user))) user = FALSE;
    if (url) (void)request_new_window(self.spec_.hooks, *url, user ? NewWindowStart::User : NewWindowStart::Script);
    return S_OK;
  }

  static HRESULT title_changed(ShellWindow& self, ICoreWebView2* sender) {
    CoTaskText title, source;
    if (FAILED(sender->get_DocumentTitle(title.put()))) return S_OK;
    sender->get_Source(source.put());
    if (self.spec_.hooks.title_changed) self.spec_.hooks.title_changed(self, document_title(title.text, source.text));
    return S_OK;
  }

  static HRESULT navigation_completed(ShellWindow& self, ICoreWebView2* sender,
                                      ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    std::optional<Url> url;
    bool kept = false;  // a page the policy kept, not the shell's notice
    if (SUCCEEDED(args->get_NavigationId(&id))) {
      if (auto it = self.navigations_.find(id); it != self.navigations_.end()) {
        url = std::move(it->second);
        self.navigations_.erase(it);
        kept = true;
      }
    }
    BOOL success = TRUE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    // Refused, or superseded by a newer navigation: no page came of it.
    if (!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
    if (!success && kept && self.spec_.hooks.load_failed) {
      // The failed page's notice, with "Повторить" that asks for it again.
      if (auto page = self.spec_.hooks.load_failed(std::string(url->href()), load_error_kind(status))) {
        self.notice_pending_ = true;
        if (FAILED(sender->NavigateToString(wide(*page).c_str()))) self.notice_pending_ = false;
      }
    }
    if (!url) {
      CoTaskText source;
      sender->get_Source(source.put());
      url = Url::parse(source.text ? narrow(source.text) : std::string());
    }
    if (!url) url = Url::parse(narrow(local_origin() + L"/"));
    if (success && kept) self.last_page_ = wide(url->href());
    if (success) ++self.page_;
    if (url && self.spec_.hooks.page_load) self.spec_.hooks.page_load(self, *url, PageLoadEvent::Finished);
    return S_OK;
  }

  // With the engine's dialogs off, every dialog of a page is the shell's.
  // The answer comes later, from the loop, under a deferral: a modal dialog
  // inside an engine event would run the engine's messages re-entrantly.
  static HRESULT script_dialog(ShellWindow& self, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    if (FAILED(args->get_Kind(&kind))) return S_OK;
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return S_OK;
    if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD && self.hwnd_) {
      KillTimer(self.hwnd_, ShellWindow::kLeaveTimer);  // the question is up: the user answers it
    }
    args->AddRef();
    self.later([&self, kind, held = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::adopt(args), deferral] {
      bool yes = false;
      if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
        yes = !self.spec_.hooks.leave_asked || ask(self.hwnd_, self.spec_.hooks.leave_asked());
        if (!yes) {
          self.leaving_ = false;  // staying: a later hang of the page is not a leave
        } else if (self.leaving_ && self.hwnd_) {
          SetTimer(self.hwnd_, ShellWindow::kLeaveTimer, kLeaveTimeoutMs, nullptr);
        }
      } else if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT || kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM) {
        CoTaskText message, uri;
        held->get_Message(message.put());
        held->get_Uri(uri.put());
        const PageDialogKind page_kind =
            kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM ? PageDialogKind::Confirm : PageDialogKind::Alert;
        yes = self.spec_.hooks.page_dialog &&
              page_message(self.hwnd_, self.spec_.hooks.page_dialog(page_kind, narrow(uri.text ? uri.text : L""),
                                                                   narrow(message.text ? message.text : L""), {}));
      }
      // A prompt is answered as cancelled: the shell has no text field to ask with.
      if (yes) held->Accept();
      deferral->Complete();
    });
    return S_OK;
  }

  // Every download is judged by the shell (who started it, the navigation
  // policy, a page's automatic downloads).
  static HRESULT download_starting(ShellWindow& self, ICoreWebView2DownloadStartingEventArgs* args) {
    const WindowHooks& hooks = self.spec_.hooks;
    ComPtr<ICoreWebView2DownloadOperation> download;
    CoTaskText uri, source;
    if (SUCCEEDED(args->get_DownloadOperation(download.put())) && download) download->get_Uri(uri.put());
    if (self.core_) self.core_->get_Source(source.put());
    if (!uri.text || !hooks.download_started) {
      args->put_Cancel(TRUE);  // nothing is written
      return S_OK;
    }
    // The engine tells neither who started a download nor whether it was a
    // click; a download that follows the learner's own navigation was one.
    DownloadStart start;
    start.uri = narrow(uri.text);
    start.page_uri = source.text ? narrow(source.text) : std::string();
    start.page = self.page_;
    start.user_gesture = !self.clicked_uri_.empty() && self.clicked_uri_ == uri.text;
    const DownloadAnswer answer = hooks.download_started(start);
    switch (answer.action) {
      case DownloadAction::Save: save_download(self, args); return S_OK;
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
    self.held_downloads_.push_back({ComPtr<ICoreWebView2DownloadStartingEventArgs>::adopt(args), deferral});
    if (answer.action == DownloadAction::Ask) {
      self.later([&self, question = answer.question] {
        const bool yes = ask(self.hwnd_, question);
        if (self.spec_.hooks.automatic_downloads_answered) self.spec_.hooks.automatic_downloads_answered(yes);
        for (ShellWindow::HeldDownload& held : std::exchange(self.held_downloads_, {})) {
          if (yes) save_download(self, held.args.get()); else held.args->put_Cancel(TRUE);
          held.deferral->Complete();
        }
      });
    }
    return S_OK;
  }

  // A kept download goes to the user's Downloads folder under a name of its
  // own (the core's rule). The engine's own download UI stays (Handled FALSE):
  // it shows the progress, the failure and "open" / "show in folder" in
  // Russian (the engine's UI language), on the system's own terms for
  // running what was saved.
  static void save_download(ShellWindow& self, ICoreWebView2DownloadStartingEventArgs* args) {
    const WindowHooks& hooks = self.spec_.hooks;
    CoTaskText suggested;
    const std::wstring folder = downloads_folder();
    args->get_ResultFilePath(suggested.put());
    std::wstring offered = suggested.text ? suggested.text : L"";
    offered.erase(0, offered.find_last_of(L"\\/") + 1);
    if (folder.empty() || !hooks.download_file_name) return;
    const NameTaken taken = [&folder](const std::string& name) {
      return GetFileAttributesW((folder + L"\\" + wide(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    const std::optional<std::string> name = hooks.download_file_name(narrow(offered), taken);
    if (!name) {
      args->put_Cancel(TRUE);  // no free name: nothing is overwritten
      return;
    }
    args->put_ResultFilePath((folder + L"\\" + wide(*name)).c_str());
  }

  // Judged by the asking frame's origin (a foreign frame inside the service's
  // page is foreign), never by the window's address. Only the service's grants
  // are remembered in the profile; the rest is asked anew each time.
  static HRESULT permission_requested(ShellWindow& self, ICoreWebView2PermissionRequestedEventArgs* args) {
    CoTaskText uri;
    COREWEBVIEW2_PERMISSION_KIND engine_kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_Uri(uri.put());
    args->get_PermissionKind(&engine_kind);
    const PermissionKind kind = engine_kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ? PermissionKind::Notifications
                                : engine_kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA      ? PermissionKind::Camera
                                : engine_kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE  ? PermissionKind::Microphone
                                                                                          : PermissionKind::Other;
    const auto& hook = self.spec_.hooks.permission_request;
    // The engine names the asking frame: it is the page the request is judged by.
    const PermissionAnswer answer =
        hook ? hook(uri.text ? narrow(uri.text) : std::string(), {}, kind) : PermissionAnswer{};
    ComPtr<ICoreWebView2PermissionRequestedEventArgs3> args3;
    if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2PermissionRequestedEventArgs3,
                                       reinterpret_cast<void**>(args3.put()))) &&
        args3) {
      args3->put_SavesInProfile(answer.verdict == PermissionVerdict::Allow ? TRUE : FALSE);
    }
    if (answer.verdict != PermissionVerdict::Ask) {
      args->put_State(answer.verdict == PermissionVerdict::Allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                                 : COREWEBVIEW2_PERMISSION_STATE_DENY);
      return S_OK;
    }
    // The request waits for the user's answer; any answer but "yes" denies.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) {
      args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
      return S_OK;
    }
    args->AddRef();
    self.later([&self, question = answer.question, deferral,
                held = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::adopt(args)] {
      const bool allow = ask(self.hwnd_, question);
      held->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
      deferral->Complete();
    });
    return S_OK;
  }

  // Never continued past: the load fails, and its notice says what to check.
  static HRESULT certificate_error(ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
    args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL);
    return S_OK;
  }

  static HRESULT process_failed(ShellWindow& self, ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    const bool page_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    const bool engine_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (!page_gone && !engine_gone) return S_OK;  // frames, helpers and the GPU come back on their own
    // The page cannot answer any more; the user asked to leave.
    if (self.leaving_) {
      self.let_go();
      return S_OK;
    }
    if (engine_gone) {
      // Every object of the old engine is dead: it is replaced from the loop.
      self.later([&self] { self.recreate_engine(); });
      return S_OK;
    }
    if (!self.spec_.hooks.web_process_ended || !self.core_) return S_OK;
    CoTaskText source;
    self.core_->get_Source(source.put());
    const CrashAnswer answer = self.spec_.hooks.web_process_ended(
        source.text ? narrow(source.text) : std::string(),
        static_cast<std::int64_t>(GetTickCount64()) * 1000);
    if (answer.response == CrashResponse::Reload) {
      self.core_->Reload();
    } else {
      self.notice_pending_ = true;
      if (FAILED(self.core_->NavigateToString(wide(answer.page).c_str()))) self.notice_pending_ = false;
    }
    return S_OK;
  }

  static HRESULT accelerator_key(ShellWindow& self, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key = 0;
    if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
    const bool down =
        kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    // Alt pressed and released alone, and F10, open the menu bar, as they do
    // while the window itself has the focus.
    if (key == VK_MENU) {
      if (down) {
        self.alt_alone_ = true;
      } else if (std::exchange(self.alt_alone_, false) && self.enter_menu_bar()) {
        args->put_Handled(TRUE);
      }
      return S_OK;
    }
    if (!down) return S_OK;
    self.alt_alone_ = false;
    if (key == VK_F10 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0 && self.enter_menu_bar()) {
      args->put_Handled(TRUE);
      return S_OK;
    }
    KeyChord chord;
    chord.virtual_key = static_cast<std::uint16_t>(key);
    chord.ctrl = GetKeyState(VK_CONTROL) < 0;
    chord.alt = GetKeyState(VK_MENU) < 0 || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    chord.shift = GetKeyState(VK_SHIFT) < 0;
    if (self.app_.shell_menus().accelerator(chord)) args->put_Handled(TRUE);
    return S_OK;
  }
};

namespace {

// Registers handler for one event of source; the registration lasts as long as the source.
template <class Handler, class Source, class Add, class Fn>
void subscribe(Source* source, Add add, REFIID iid, Fn fn) {
  EventRegistrationToken token{};
  (source->*add)(make_handler<Handler>(iid, std::move(fn)).get(), &token);
}

}  // namespace

void ShellWindow::wire_events() {
  ICoreWebView2* core = core_.get();
  subscribe<ICoreWebView2WebResourceRequestedEventHandler>(
      core, &ICoreWebView2::add_WebResourceRequested, IID_ICoreWebView2WebResourceRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return WindowEvents::resource_requested(*this, args);
      });
  subscribe<ICoreWebView2NavigationStartingEventHandler>(
      core, &ICoreWebView2::add_NavigationStarting, IID_ICoreWebView2NavigationStartingEventHandler,
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        return WindowEvents::navigation_starting(*this, args);
      });
  subscribe<ICoreWebView2NewWindowRequestedEventHandler>(
      core, &ICoreWebView2::add_NewWindowRequested, IID_ICoreWebView2NewWindowRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        return WindowEvents::new_window_requested(*this, args);
      });
  subscribe<ICoreWebView2DocumentTitleChangedEventHandler>(
      core, &ICoreWebView2::add_DocumentTitleChanged, IID_ICoreWebView2DocumentTitleChangedEventHandler,
      [this](ICoreWebView2* sender, IUnknown*) { return WindowEvents::title_changed(*this, sender); });
  subscribe<ICoreWebView2NavigationCompletedEventHandler>(
      core, &ICoreWebView2::add_NavigationCompleted, IID_ICoreWebView2NavigationCompletedEventHandler,
      [this](ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) {
        return WindowEvents::navigation_completed(*this, sender, args);
      });
  subscribe<ICoreWebView2ScriptDialogOpeningEventHandler>(
      core, &ICoreWebView2::add_ScriptDialogOpening, IID_ICoreWebView2ScriptDialogOpeningEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        return WindowEvents::script_dialog(*this, args);
      });
  // Runtimes before 1.0.1245 have no such event and refuse such pages on their own.
  if (auto core14 = core_.query<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
    subscribe<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
        core14.get(), &ICoreWebView2_14::add_ServerCertificateErrorDetected,
        IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
        [](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
          return WindowEvents::certificate_error(args);
        });
  }
  if (auto core4 = core_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
    subscribe<ICoreWebView2DownloadStartingEventHandler>(
        core4.get(), &ICoreWebView2_4::add_DownloadStarting, IID_ICoreWebView2DownloadStartingEventHandler,
        [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          return WindowEvents::download_starting(*this, args);
        });
  }
  subscribe<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
      core, &ICoreWebView2::add_ContainsFullScreenElementChanged,
      IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler, [this](ICoreWebView2* sender, IUnknown*) {
        BOOL on = FALSE;
        if (SUCCEEDED(sender->get_ContainsFullScreenElement(&on))) later([this, on] { page_fullscreen(on != FALSE); });
        return S_OK;
      });
  subscribe<ICoreWebView2PermissionRequestedEventHandler>(
      core, &ICoreWebView2::add_PermissionRequested, IID_ICoreWebView2PermissionRequestedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        return WindowEvents::permission_requested(*this, args);
      });
  subscribe<ICoreWebView2ProcessFailedEventHandler>(
      core, &ICoreWebView2::add_ProcessFailed, IID_ICoreWebView2ProcessFailedEventHandler,
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        return WindowEvents::process_failed(*this, args);
      });
  subscribe<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      controller_.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
      IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
      [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        return WindowEvents::accelerator_key(*this, args);
      });
}

Status ShellWindow::add_resource_filters() {
  // Every form of the reserved host: the served one is answered from the
  // bundle, the others are refused here rather than reach the network.
  const std::wstring host = wide(config::LOCAL_ASSET_HOST);
  const std::wstring patterns[] = {L"http://" + host + L"/*", L"http://" + host + L":*",
                                   L"https://" + host + L"/*", L"https://" + host + L":*"};
  // Frames of other origins and workers reach the handler only through a
  // filter with request source kinds (runtimes from 1.0.2365).
  auto with_kinds = core_.query<ICoreWebView2_22>(IID_ICoreWebView2_22);
  for (const std::wstring& pattern : patterns) {
    HRESULT r = with_kinds ? with_kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                                 pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                                 COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL)
                           : core_->AddWebResourceRequestedFilter(pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(r)) return fail(describe_failure("AddWebResourceRequestedFilter", r));
  }
  return {};
}

bool ShellWindow::serves_bundle(const Url& url, ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (url.scheme() != "http" || url.effective_port() != 80) return false;
  // Workers: the bundle has none, so any asking is someone else's.
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs2> args2;
  if (SUCCEEDED(args->QueryInterface(IID_ICoreWebView2WebResourceRequestedEventArgs2,
                                     reinterpret_cast<void**>(args2.put()))) &&
      args2) {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
    if (SUCCEEDED(args2->get_RequestedSourceKind(&kind)) &&
        kind != COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT) {
      return false;
    }
  }
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
  args->get_ResourceContext(&context);
  if (context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
    // A document: only the top-level navigation the policy kept, never a frame's.
    const std::string wanted = without_fragment(url);
    for (const auto& [id, kept] : navigations_) {
      if (without_fragment(kept) == wanted) return true;
    }
    return false;
  }
  // A file the page asks for: only while the top document is the shell's own.
  CoTaskText source;
  if (FAILED(core_->get_Source(source.put())) || !source.text) return false;
  return origin_of(source.text) == narrow(local_origin());
}

void ShellWindow::use_engine_background() {
  // The start page paints its own dark background; pages that set none get
  // the engine's white canvas, as in a browser.
  if (auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 255, 255, 255});
  }
}

bool ShellWindow::enter_menu_bar() {
  if (!hwnd_ || !GetMenu(hwnd_)) return false;
  // As the keyboard does: the bar's first menu selected, none opened.
  return PostMessageW(hwnd_, WM_SYSCOMMAND, SC_KEYMENU, 0) != FALSE;
}

void ShellWindow::fit_web_view() {
  if (!controller_ || !hwnd_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  controller_->put_Bounds(client);
}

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

// Unlike a suspended page, a page at the low level keeps its scripts and
// connections (lesson timers, live updates). The engine does what it can and
// answers before it is done; a runtime without the level keeps its memory.
void ShellWindow::ask_memory(bool minimized) {
  if (!spec_.memory.low_while_minimized) return;
  if (auto core19 = core_.query<ICoreWebView2_19>(IID_ICoreWebView2_19)) {
    core19->put_MemoryUsageTargetLevel(minimized ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                                 : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
  }
}

LRESULT ShellWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // Minimized, the page is hidden (the engine then lowers its work)
      // rather than squeezed to nothing.
      if (const bool minimized = wparam == SIZE_MINIMIZED; controller_ && minimized != page_hidden_) {
        controller_->put_IsVisible(minimized ? FALSE : TRUE);
        page_hidden_ = minimized;
        ask_memory(minimized);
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
        recreate_engine();
        return 0;
      }
      if (wparam != ShellWindow::kLeaveTimer) break;
      KillTimer(hwnd_, ShellWindow::kLeaveTimer);
      if (leaving_) let_go();
      return 0;
    case WM_CLOSE:
      if (ask_page_before_closing()) return 0;
      if (WindowObserver* store = app_.observer()) store->close_requested(*this);
      if (controller_) controller_->Close();
      core_ = nullptr;
      controller_ = nullptr;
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

bool ShellWindow::ask_page_before_closing() {
  if (let_go_ || !core_) return false;
  // Each close asks anew; one made while the page is asked waits for it.
  if (leaving_) return true;
  if (FAILED(core_->Navigate(kLeaveUri))) return false;
  leaving_ = true;
  SetTimer(hwnd_, ShellWindow::kLeaveTimer, kLeaveTimeoutMs, nullptr);
  return true;
}

void ShellWindow::let_go() {
  if (let_go_ || !hwnd_) return;
  let_go_ = true;
  leaving_ = false;
  KillTimer(hwnd_, ShellWindow::kLeaveTimer);
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void ShellWindow::recreate_engine() {
  if (!hwnd_ || let_go_) return;
  // The dead engine's objects are let go without Close: its process is gone.
  core_ = nullptr;
  controller_ = nullptr;
  navigations_.clear();
  notice_pending_ = false;
  Status made = app_.restart_environment(engine_);
  if (made) made = create_web_view();
  if (!made || FAILED(core_->Navigate(
                   (last_page_.empty() ? local_origin() + L"/" + wide(spec_.start_path) : last_page_).c_str()))) {
    // Never a dead window: the engine is tried again while the window stays.
    core_ = nullptr;
    controller_ = nullptr;
    SetTimer(hwnd_, kRecreateTimer, 2'000, nullptr);
    return;
  }
  if (painted_) use_engine_background();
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
  if (!page_fullscreen_) {
    if (on && !cover_monitor()) return fail("the monitor cannot be covered");
    if (!on) uncover_monitor();
  }
  fullscreen_ = on;
  return {};
}

void ShellWindow::page_fullscreen(bool on) {
  if (!hwnd_ || on == page_fullscreen_) return;
  if (fullscreen_) {  // the window covers the monitor already
    page_fullscreen_ = on;
    return;
  }
  if (on) {
    const auto inner = inner_size();
    const auto outer = outer_position();
    if (!inner || !outer) return;
    // The store keeps the window as it was: what it is told meanwhile is the shell's.
    held_ = std::make_pair(*inner, *outer);
    page_fullscreen_ = true;
    shell_change([&] { (void)cover_monitor(); });
    return;
  }
  page_fullscreen_ = false;
  shell_change([&] { uncover_monitor(); });
  // The held geometry handed back, as the shell's.
  if (held_) {
    const auto [inner, outer] = *std::exchange(held_, std::nullopt);
    if (WindowObserver* store = app_.observer()) {
      store->window_resized(*this, inner, GeometryMark::Shell);
      store->window_moved(*this, outer, GeometryMark::Shell);
    }
  }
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
  if (page_fullscreen_ && held_) return held_->first;
  RECT r;
  if (!hwnd_ || !GetClientRect(hwnd_, &r)) return fail("GetClientRect failed");
  return Size{static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top)};
}

Result<Position> ShellWindow::outer_position() {
  if (page_fullscreen_ && held_) return held_->second;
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
