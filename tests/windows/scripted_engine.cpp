// The scripted engine: a WebView2Loader.dll for tests. Placed beside
// kelvor-desktop.exe, it hands the program COM objects of the SDK's
// interfaces that write every call to KELVOR_ENGINE_DIR\engine.log (one line
// each) and raise the events the test writes, one per line, to
// KELVOR_ENGINE_DIR\commands.txt:
//   navigation URL         a navigation the page starts (NavigationStarting, then as Navigate)
//   new-window URL [script]  a page asks for a new window (NewWindowRequested), after a
//                          click, or on its script's own with "script"
//   title TEXT             the document's <title> becomes TEXT (DocumentTitleChanged)
//   key VK [ctrl] [alt] [shift] [up]  a key pressed (or released) while the page has the focus
//                          (AcceleratorKeyPressed; Alt and F10 as system keys)
//   input click|key VK     the learner clicks the page or presses a key there: the
//                          page's window gets the messages, through the program's own
//                          message loop only when it made the controller with
//                          AllowHostInputProcessing (as the browser process's window
//                          gets them otherwise); the page logs "page click", "page key VK"
//   request URL [document] [frame ORIGIN]  the page (or a frame of another origin) asks
//                          for URL, a path alone meaning the local origin (WebResourceRequested)
//   menu                   logs the host window's menu bar as GetMenuString reads it
//                          (menus are handles of their process under Wine)
//   choose MENU/ITEM       chooses a menu item by its label, as a click does
//   menu-mode              logs whether the menu bar is in keyboard mode ("menu-mode on")
//   end-menu               ends the menu mode
//   complete               completes the navigation held back (below)
//   dialog KIND TEXT[|DEFAULT]  the page's alert, confirm or prompt (with DEFAULT in its
//                          field): ScriptDialogOpening, logged with what the script got back
//   beforeunload           the page asks before it is left (a beforeunload handler
//                          that sets returnValue), until its document is replaced
//   hang                   the page stops answering: a navigation away waits on it for ever
//   fail URL STATUS        a navigation the page starts that fails with the web error
//                          status (a number); with the built-in error page on, the engine's
//                          page is logged ("engine error page")
//   certificate URL        a navigation the page starts to a server whose certificate does
//                          not verify (ServerCertificateErrorDetected; the action decides)
//   permission URI KIND    a frame of origin URI asks for KIND (camera, microphone,
//                          notifications, geolocation): PermissionRequested, logged with
//                          the state the app gave and whether it is saved in the profile
//   download URL NAME      the page downloads URL, offered as NAME (DownloadStarting; the
//                          default path is NAME in the user's Downloads folder); the file is
//                          written where the app said unless it cancelled
//   fullscreen on|off      an element of the page enters or leaves fullscreen
//                          (ContainsFullScreenElementChanged; read from ContainsFullScreenElement)
//   http URL CODE          a navigation the page starts that the server answers with CODE and
//                          its own page (NavigationCompleted: IsSuccess FALSE from 400 on,
//                          HttpStatusCode CODE)
//   download-click URL NAME  a click on a link the server answers with a file: the navigation
//                          completes as CONNECTION_ABORTED with no answer, then DownloadStarting
//   stop                   the page calls window.stop() while its navigation is held
//   unresponsive           the main frame stops answering: ProcessFailed RENDER_PROCESS_UNRESPONSIVE
//                          now and every 3 s; scripts it is given complete only after "recover"
//   recover                the main frame answers again (no event: the reports stop)
//   crash frame|gpu|utility  a frame's render process, the GPU or a utility process ends and comes
//                          back by itself (ProcessFailed of that kind; the page stays as it was)
//   crash renderer         the page's process ends (ProcessFailed, RENDER_PROCESS_EXITED)
//   crash browser          the engine's browser process ends: every object of it is dead
//                          (calls fail, its page window goes) and ProcessFailed of
//                          BROWSER_PROCESS_EXITED is raised; a new environment serves
//   dpi DPI L T R B        the window moved to a monitor of another DPI (WM_DPICHANGED
//                          with the suggested rectangle)
// The engine keeps the SDK's documented contract (tests/windows/README.md):
// events and completions run from the message loop, never inside the call
// that caused them; a kept navigation asks WebResourceRequested for its
// document (where a filter matches), commits (Source, then the title) and
// completes, at once or on "complete" when KELVOR_ENGINE_HOLD is set; a
// cancelled or superseded one completes unsuccessfully.
// KELVOR_ENGINE_OLD=1 plays a runtime older than the request source kinds, =2 one older than the
// memory target level as well; KELVOR_ENGINE_STALL=MS holds the controller's creation back
// for MS milliseconds.
// The page is a child window of the host, placed by put_Bounds; it takes the
// focus on MoveFocus and logs the keys it receives ("page key VK ctrl").
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "webview2_stubs.hpp"

namespace {

std::wstring engine_dir() {
  wchar_t dir[MAX_PATH] = {};
  GetEnvironmentVariableW(L"KELVOR_ENGINE_DIR", dir, MAX_PATH);
  return dir;
}

bool setting(const wchar_t* name) { return GetEnvironmentVariableW(name, nullptr, 0) > 0; }

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One line of the log; line breaks inside become "\n".
void note(const std::string& line) {
  std::string text;
  for (char c : line) text += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
  text += '\n';
  HANDLE f = CreateFileW((engine_dir() + L"\\engine.log").c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(f);
}

LPWSTR co_text(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) std::wmemcpy(out, text.c_str(), text.size() + 1);
  return out;
}

std::string guid_text(REFIID iid) {
  wchar_t text[64] = {};
  StringFromGUID2(iid, text, 64);
  return utf8(text);
}

// ---- the engine's own queue -------------------------------------------------------
// Work posted to the calling thread's message loop, run one item per message,
// in order: what the SDK raises "later" the engine raises from here.
std::deque<std::function<void()>>& queue() {
  static std::deque<std::function<void()>> items;
  return items;
}

constexpr UINT kRunQueued = WM_APP + 0x2C;

LRESULT CALLBACK queue_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunQueued && !queue().empty()) {
    std::function<void()> item = std::move(queue().front());
    queue().pop_front();
    item();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND queue_window() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ScriptedEngineQueue";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"ScriptedEngineQueue", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }();
  return window;
}

void post(std::function<void()> item) {
  queue().push_back(std::move(item));
  PostMessageW(queue_window(), kRunQueued, 0, 0);
}

// Runs item after ms milliseconds, from the message loop.
void post_after(UINT ms, std::function<void()> item) {
  static std::vector<std::pair<UINT_PTR, std::function<void()>>> timers;
  const UINT_PTR id = SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR fired, DWORD) {
    KillTimer(nullptr, fired);
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->first != fired) continue;
      std::function<void()> run = std::move(it->second);
      timers.erase(it);
      run();
      return;
    }
  });
  timers.emplace_back(id, std::move(item));
}

// ---- COM objects --------------------------------------------------------------------

// Reference counting and QueryInterface for one object of the engine; a query
// for an interface it does not serve is logged ("query NAME {IID} unserved").
template <class Stub>
class Object : public Stub {
 public:
  Object(const char* name, std::vector<IID> ids) : name_(name), ids_(std::move(ids)) {}
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) return serve(out);
    for (const IID& id : ids_) {
      if (iid == id) return serve(out);
    }
    note(std::string("query ") + name_ + " " + guid_text(iid) + " unserved");
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  HRESULT serve(void** out) {
    this->AddRef();
    // Every later interface extends the one before: one pointer serves them all.
    *out = static_cast<Stub*>(this);
    return S_OK;
  }
  const char* name_;
  std::vector<IID> ids_;
  ULONG refs_ = 1;
};

template <class T>
HRESULT hand_out(T* object, T** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

// The interfaces an object serves. A runtime older than 1.0.2365 (no request
// source kinds; KELVOR_ENGINE_OLD=1) stops short at old_count; one older than
// 1.0.1823 too (no memory target level; KELVOR_ENGINE_OLD=2) at older_count,
// where the object has later interfaces than that runtime's.
std::vector<IID> versions(std::vector<IID> all, std::size_t old_count = 0, std::size_t older_count = 0) {
  wchar_t age[4] = {};
  GetEnvironmentVariableW(L"KELVOR_ENGINE_OLD", age, 4);
  if (age[0] == L'2' && older_count) {
    all.resize(older_count);
  } else if (age[0] && old_count) {
    all.resize(old_count);
  }
  return all;
}

class Settings final : public Object<ICoreWebView2Settings5Stub> {
 public:
  Settings()
      : Object("settings", versions({IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3,
                                     IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5})) {}
  // The web view closed (its browser process ended, or Close): the settings are dead with it.
  void close() { closed_ = true; }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return log("devtools", on); }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL on) override { return log("general-autofill", on); }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL on) override { return log("password-autosave", on); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override { return log("pinch-zoom", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return log("context-menus", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return log("zoom-control", on); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL on) override {
    error_page_ = on;
    return log("builtin-error-page", on);
  }
  BOOL error_page() const { return error_page_; }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL on) override {
    dialogs_ = on;
    return log("default-script-dialogs", on);
  }
  HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* on) override {
    *on = dialogs_;
    return S_OK;
  }
  BOOL default_dialogs() const { return dialogs_; }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    note("settings get_UserAgent");
    *out = co_text(agent_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
    if (closed_) return refused("put_UserAgent");
    agent_ = agent;
    note("settings put_UserAgent " + utf8(agent_));
    return S_OK;
  }

 private:
  HRESULT log(const char* what, BOOL on) {
    if (closed_) return refused(what);
    note(std::string("settings ") + what + " " + (on ? "1" : "0"));
    return S_OK;
  }
  static HRESULT refused(const std::string& what) {
    note("settings " + what + " refused: closed");
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  bool closed_ = false;
  std::wstring agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Scripted/1.0";
  BOOL dialogs_ = TRUE;
  BOOL error_page_ = TRUE;
};

class CertificateArgs final : public Object<ICoreWebView2ServerCertificateErrorDetectedEventArgsStub> {
 public:
  explicit CertificateArgs(std::wstring uri)
      : Object("certificate-args", {IID_ICoreWebView2ServerCertificateErrorDetectedEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_ErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestUri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION* out) override {
    *out = action_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action) override {
    action_ = action;
    return S_OK;
  }
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action() const { return action_; }

 private:
  std::wstring uri_;
  COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION action_ = COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_DEFAULT;
};

// Completes an event later than its handler returned: `done` runs from the
// loop once Complete is called.
class Deferral final : public Object<ICoreWebView2DeferralStub> {
 public:
  explicit Deferral(std::function<void()> done) : Object("deferral", {IID_ICoreWebView2Deferral}), done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!done_) return E_FAIL;
    post(std::move(done_));
    done_ = nullptr;
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

// Event arguments whose event waits until the handler returns, or until the
// deferral the handler took completes; then finish() carries out the answer.
template <class Stub>
class Deferrable : public Object<Stub> {
 public:
  using Object<Stub>::Object;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    deferred_ = true;
    this->AddRef();
    *out = new Deferral([this] {
      finish();
      this->Release();
    });
    return S_OK;
  }
  // After the handler returned.
  void returned() {
    if (!deferred_) finish();
  }

 protected:
  virtual void finish() = 0;

 private:
  bool deferred_ = false;
};

class DialogArgs final : public Deferrable<ICoreWebView2ScriptDialogOpeningEventArgsStub> {
 public:
  // answered gets whether the app accepted, and the prompt's ResultText.
  DialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring uri, std::wstring message,
             std::function<void(bool, const std::wstring&)> answered, std::wstring default_text = L"")
      : Deferrable("dialog-args", {IID_ICoreWebView2ScriptDialogOpeningEventArgs}),
        kind_(kind), uri_(std::move(uri)), message_(std::move(message)), default_(std::move(default_text)),
        answered_(std::move(answered)) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* out) override {
    *out = co_text(message_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* out) override {
    *out = co_text(default_);
    return S_OK;
  }
  // The prompt's answer when accepted; nothing the page sees otherwise.
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* out) override {
    *out = co_text(result_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    result_ = text ? text : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    accepted_ = true;
    return S_OK;
  }

 private:
  void finish() override {
    if (answered_) answered_(accepted_, result_);
    answered_ = nullptr;
  }
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  std::wstring uri_, message_, default_, result_;
  std::function<void(bool, const std::wstring&)> answered_;
  bool accepted_ = false;
};

class Request final : public Object<ICoreWebView2WebResourceRequestStub> {
 public:
  explicit Request(std::wstring uri) : Object("request", {IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class Response final : public Object<ICoreWebView2WebResourceResponseStub> {
 public:
  Response(IStream* body, int status, std::wstring headers)
      : Object("response", {IID_ICoreWebView2WebResourceResponse}), status_(status), headers_(std::move(headers)) {
    if (body) {
      STATSTG stat{};
      body->Stat(&stat, STATFLAG_NONAME);
      body_.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
      LARGE_INTEGER zero{};
      body->Seek(zero, STREAM_SEEK_SET, nullptr);
      ULONG read = 0;
      if (!body_.empty()) body->Read(body_.data(), static_cast<ULONG>(body_.size()), &read);
    }
  }
  std::string describe() const {
    return std::to_string(status_) + " bytes=" + std::to_string(body_.size()) + " headers=" + utf8(headers_);
  }
  const std::string& body() const { return body_; }

 private:
  int status_;
  std::wstring headers_;
  std::string body_;
};

// A request as the page makes it: its address, what for, and from where.
struct PageRequest {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS source = COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
  bool other_origin_frame = false;  // from a frame whose origin is not the top document's
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs2Stub> {
 public:
  explicit ResourceArgs(const PageRequest& what)
      : Object("resource-args", versions({IID_ICoreWebView2WebResourceRequestedEventArgs,
                                          IID_ICoreWebView2WebResourceRequestedEventArgs2},
                                         1)),
        what_(what),
        request_(new Request(what.uri)) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return hand_out<ICoreWebView2WebResourceRequest>(request_, out);
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = what_.context;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestedSourceKind(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS* out) override {
    *out = what_.source;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (response_) response_->Release();
    response_ = static_cast<Response*>(response);
    if (response_) response_->AddRef();
    return S_OK;
  }
  Response* response() const { return response_; }

 private:
  PageRequest what_;
  Request* request_;
  Response* response_ = nullptr;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  NavigationArgs(std::wstring uri, UINT64 id, bool user)
      : Object("navigation-args", {IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), id_(id), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override {
    *out = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancel_;
    return S_OK;
  }
  BOOL cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  UINT64 id_;
  bool user_;
  BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  NewWindowArgs(std::wstring uri, bool user)
      : Object("new-window-args", {IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)), user_(user) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = user_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled_;
    return S_OK;
  }
  BOOL handled() const { return handled_; }

 private:
  std::wstring uri_;
  bool user_;
  BOOL handled_ = FALSE;
};

// IsSuccess is FALSE for a failure of the network, an HTTP error answer (the
// server's page shows all the same), a stop before the load was whole, a
// navigation that became a download; HttpStatusCode is the server's answer,
// 0 when none came.
class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs2Stub> {
 public:
  CompletedArgs(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status, int http)
      : Object("completed-args", versions({IID_ICoreWebView2NavigationCompletedEventArgs,
                                           IID_ICoreWebView2NavigationCompletedEventArgs2})),
        id_(id), status_(status), http_(http) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* ok) override {
    *ok = status_ == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && http_ < 400 ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* out) override {
    *out = http_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) override {
    *out = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override {
    *out = id_;
    return S_OK;
  }

 private:
  UINT64 id_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  int http_;
};

class KeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgsStub> {
 public:
  KeyArgs(UINT key, COREWEBVIEW2_KEY_EVENT_KIND kind)
      : Object("key-args", {IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled() const { return handled_; }

 private:
  UINT key_;
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  BOOL handled_ = FALSE;
};

// A filter's URI wildcard: '*' stands for any run of characters.
bool wildcard_match(const wchar_t* pattern, const wchar_t* text) {
  if (*pattern == L'\0') return *text == L'\0';
  if (*pattern == L'*') return wildcard_match(pattern + 1, text) || (*text && wildcard_match(pattern, text + 1));
  return *text && (*pattern == *text) && wildcard_match(pattern + 1, text + 1);
}

struct Filter {
  std::wstring uri;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources;
  bool legacy;  // added without source kinds
  bool matches(const PageRequest& r) const {
    if (context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && context != r.context) return false;
    if (!wildcard_match(uri.c_str(), r.uri.c_str())) return false;
    // The filter without source kinds sees the page's document and its
    // same-origin frames; frames of other origins and workers need the kinds.
    if (legacy) return r.source == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT && !r.other_origin_frame;
    return (sources & r.source) != 0;
  }
};

// document.title: the <title> text with white space stripped and collapsed.
std::wstring document_title(const std::wstring& text) {
  std::wstring out;
  bool space = false;
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f') {
      space = !out.empty();
      continue;
    }
    if (space) out += L' ';
    space = false;
    out += c;
  }
  return out;
}

class Environment;

// Counts the browser processes that ended: an environment of an earlier one is dead.
int browser_generation = 0;
constexpr HRESULT kDead = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

class PermissionArgs final : public Deferrable<ICoreWebView2PermissionRequestedEventArgs3Stub> {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind, std::function<void(PermissionArgs&)> answered)
      : Deferrable("permission-args", {IID_ICoreWebView2PermissionRequestedEventArgs, IID_ICoreWebView2PermissionRequestedEventArgs2,
                                   IID_ICoreWebView2PermissionRequestedEventArgs3}),
        uri_(std::move(uri)), kind_(kind), answered_(std::move(answered)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
    *out = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    state_ = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override {
    *out = saves_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override {
    saves_ = saves;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }
  BOOL saves() const { return saves_; }

 private:
  void finish() override {
    if (answered_) answered_(*this);
    answered_ = nullptr;
  }
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::function<void(PermissionArgs&)> answered_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL saves_ = TRUE;  // the engine's default: the answer is remembered
};

class DownloadOperation final : public Object<ICoreWebView2DownloadOperationStub> {
 public:
  explicit DownloadOperation(std::wstring uri) : Object("download", {IID_ICoreWebView2DownloadOperation}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class DownloadArgs final : public Deferrable<ICoreWebView2DownloadStartingEventArgsStub> {
 public:
  using Done = std::function<void(DownloadArgs&)>;
  DownloadArgs(std::wstring uri, std::wstring path, Done done)
      : Deferrable("download-args", {IID_ICoreWebView2DownloadStartingEventArgs}),
        operation_(new DownloadOperation(std::move(uri))),
        path_(std::move(path)),
        done_(std::move(done)) {}
  ~DownloadArgs() override { operation_->Release(); }
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    return hand_out<ICoreWebView2DownloadOperation>(operation_, out);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    *out = co_text(path_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    path_ = path ? path : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL cancelled() const { return cancel_; }
  BOOL handled() const { return handled_; }
  const std::wstring& path() const { return path_; }

 private:
  void finish() override {
    if (done_) std::exchange(done_, nullptr)(*this);
  }
  DownloadOperation* operation_;
  std::wstring path_;
  Done done_;
  BOOL cancel_ = FALSE;
  BOOL handled_ = FALSE;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs2Stub> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : Object("process-failed-args", {IID_ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs2}),
        kind_(kind), reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* out) override {
    *out = reason_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* out) override {
    *out = kind_ == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE ? STILL_ACTIVE : 1;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

// The main frame's render process: a real, suspended process of its own,
// made when first asked for, so that a program that ends it (TerminateProcess
// of the id GetProcessExtendedInfos gives) ends something the engine sees go.
class RenderProcess {
 public:
  ~RenderProcess() { end(); }
  DWORD id() {
    if (!process_) {
      wchar_t command[] = L"cmd.exe /c exit";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION made{};
      if (CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                         nullptr, &startup, &made)) {
        CloseHandle(made.hThread);
        process_ = made.hProcess;
        id_ = made.dwProcessId;
      }
    }
    return id_;
  }
  // True once, when someone else ended it.
  bool ended_from_outside() {
    if (!process_ || WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(std::exchange(process_, nullptr));
    id_ = 0;
    return true;
  }
  void end() {
    if (!process_) return;
    TerminateProcess(process_, 1);
    CloseHandle(std::exchange(process_, nullptr));
    id_ = 0;
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

RenderProcess& render_process() {
  static RenderProcess process;
  return process;
}

constexpr UINT32 kMainFrameId = 1;

// The page's window and what it shows of the document: its title and address.
HWND page_window = nullptr;
std::wstring page_caption;

class FrameInfo final : public Object<ICoreWebView2FrameInfo2Stub> {
 public:
  explicit FrameInfo(std::wstring source)
      : Object("frame-info", {IID_ICoreWebView2FrameInfo, IID_ICoreWebView2FrameInfo2}), source_(std::move(source)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
    *out = co_text(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentFrameInfo(ICoreWebView2FrameInfo** out) override {
    *out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* out) override {
    *out = kMainFrameId;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameKind(COREWEBVIEW2_FRAME_KIND* out) override {
    *out = COREWEBVIEW2_FRAME_KIND_MAIN_FRAME;
    return S_OK;
  }

 private:
  std::wstring source_;
};

// The frames of one process: none, or the main frame.
class FrameInfos final : public Object<ICoreWebView2FrameInfoCollectionIteratorStub> {
 public:
  explicit FrameInfos(FrameInfo* frame) : Object("frame-infos", {IID_ICoreWebView2FrameInfoCollectionIterator}), frame_(frame) {}
  ~FrameInfos() override {
    if (frame_) frame_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrent(BOOL* out) override {
    *out = frame_ && !moved_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrent(ICoreWebView2FrameInfo** out) override {
    if (!frame_ || moved_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return hand_out<ICoreWebView2FrameInfo>(frame_, out);
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* out) override {
    moved_ = true;
    *out = FALSE;
    return S_OK;
  }

 private:
  FrameInfo* frame_;
  bool moved_ = false;
};

class FrameCollection final : public Object<ICoreWebView2FrameInfoCollectionStub> {
 public:
  explicit FrameCollection(std::wstring main) : Object("frame-collection", {IID_ICoreWebView2FrameInfoCollection}), main_(std::move(main)) {}
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2FrameInfoCollectionIterator** out) override {
    *out = new FrameInfos(main_.empty() ? nullptr : new FrameInfo(main_));
    return S_OK;
  }

 private:
  std::wstring main_;  // the main frame's source; empty: a process without frames
};

class ProcessInfo final : public Object<ICoreWebView2ProcessInfoStub> {
 public:
  ProcessInfo(DWORD id, COREWEBVIEW2_PROCESS_KIND kind) : Object("process-info", {IID_ICoreWebView2ProcessInfo}), id_(id), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessId(INT32* out) override {
    *out = static_cast<INT32>(id_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_PROCESS_KIND* out) override {
    *out = kind_;
    return S_OK;
  }

 private:
  DWORD id_;
  COREWEBVIEW2_PROCESS_KIND kind_;
};

class ProcessExtendedInfo final : public Object<ICoreWebView2ProcessExtendedInfoStub> {
 public:
  ProcessExtendedInfo(DWORD id, COREWEBVIEW2_PROCESS_KIND kind, std::wstring main_frame)
      : Object("process-extended-info", {IID_ICoreWebView2ProcessExtendedInfo}), id_(id), kind_(kind), main_(std::move(main_frame)) {}
  HRESULT STDMETHODCALLTYPE get_ProcessInfo(ICoreWebView2ProcessInfo** out) override {
    *out = new ProcessInfo(id_, kind_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AssociatedFrameInfos(ICoreWebView2FrameInfoCollection** out) override {
    *out = new FrameCollection(main_);
    return S_OK;
  }

 private:
  DWORD id_;
  COREWEBVIEW2_PROCESS_KIND kind_;
  std::wstring main_;
};

class ProcessExtendedInfos final : public Object<ICoreWebView2ProcessExtendedInfoCollectionStub> {
 public:
  explicit ProcessExtendedInfos(std::vector<ProcessExtendedInfo*> infos)
      : Object("process-extended-infos", {IID_ICoreWebView2ProcessExtendedInfoCollection}), infos_(std::move(infos)) {}
  ~ProcessExtendedInfos() override {
    for (auto* info : infos_) info->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    *out = static_cast<UINT32>(infos_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ProcessExtendedInfo** out) override {
    if (index >= infos_.size()) return E_INVALIDARG;
    return hand_out<ICoreWebView2ProcessExtendedInfo>(infos_[index], out);
  }

 private:
  std::vector<ProcessExtendedInfo*> infos_;
};

class WebView final : public Object<ICoreWebView2_22Stub> {
 public:
  explicit WebView(Environment& environment)
      : Object("webview",
               versions({IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4,
                         IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7, IID_ICoreWebView2_8,
                         IID_ICoreWebView2_9, IID_ICoreWebView2_10, IID_ICoreWebView2_11, IID_ICoreWebView2_12,
                         IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15, IID_ICoreWebView2_16,
                         IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19, IID_ICoreWebView2_20,
                         IID_ICoreWebView2_21, IID_ICoreWebView2_22},
                        21, 18)),
        environment_(environment) {}
  ~WebView() override {
    settings_->Release();
    for (IUnknown* h : handlers_) h->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    return hand_out<ICoreWebView2Settings>(settings_, out);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    note("webview AddScriptToExecuteOnDocumentCreated " + utf8(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    note("webview AddWebResourceRequestedFilter " + utf8(uri) + " " + std::to_string(context));
    filters_.push_back({uri, context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT, true});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) override {
    char kinds[16];
    std::snprintf(kinds, sizeof kinds, "%X", static_cast<unsigned>(sources));
    note("webview AddWebResourceRequestedFilterWithRequestSourceKinds " + utf8(uri) + " " + std::to_string(context) +
         " " + kinds);
    filters_.push_back({uri, context, sources, false});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken*) override { return keep("NavigationStarting", h, navigation_); }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken*) override { return keep("NavigationCompleted", h, completed_); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken*) override { return keep("NewWindowRequested", h, new_window_); }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h, EventRegistrationToken*) override { return keep("DocumentTitleChanged", h, title_); }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken*) override { return keep("WebResourceRequested", h, resource_); }
  // Every handler added runs, in the order they were added.
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken*) override {
    ICoreWebView2ProcessFailedEventHandler* slot = nullptr;
    keep("ProcessFailed", h, slot);
    failed_.push_back(slot);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    if (dead_) return kDead;
    const std::string text = utf8(html);
    note("webview NavigateToString " + text);
    // The engine reports the document's navigation as about:blank.
    later([this] {
      hung_ = false;
      navigate(L"about:blank", false);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(ICoreWebView2ServerCertificateErrorDetectedEventHandler* h, EventRegistrationToken*) override { return keep("ServerCertificateErrorDetected", h, certificate_); }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler* h, EventRegistrationToken*) override { return keep("ContainsFullScreenElementChanged", h, fullscreen_); }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* out) override {
    *out = contains_fullscreen_;
    return S_OK;
  }
  void fullscreen(bool on) {
    contains_fullscreen_ = on ? TRUE : FALSE;
    later([this] {
      if (fullscreen_) fullscreen_->Invoke(this, nullptr);
      note(std::string("event ContainsFullScreenElementChanged ") + (contains_fullscreen_ ? "on" : "off"));
    });
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h, EventRegistrationToken*) override { return keep("DownloadStarting", h, download_); }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h, EventRegistrationToken*) override { return keep("PermissionRequested", h, permission_); }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h, EventRegistrationToken*) override { return keep("ScriptDialogOpening", h, dialog_); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (dead_) return kDead;
    note("webview Navigate " + utf8(uri));
    later([this, target = std::wstring(uri)] { leave_then(target, false); });
    return S_OK;
  }
  // The page's document again, as a navigation of its own: asked, requested,
  // committed and completed, each from the loop.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (dead_) return kDead;
    note("webview Reload");
    later([this, target = source_] { leave_then(target, false); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override {
    note("webview GoBack");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoForward() override {
    note("webview GoForward");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (dead_) return kDead;
    note("webview ExecuteScript " + utf8(script));
    if (handler) {
      handler->AddRef();
      // A page that does not answer runs no script: it completes once the page answers again.
      if (hung_) {
        held_scripts_.push_back(handler);
        return S_OK;
      }
      post([handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* out) override {
    *out = kMainFrameId;
    return S_OK;
  }
  // The level the app last asked for, NORMAL at first: a wish the engine
  // meets as it can, so the call returns before any memory is given back.
  // The engine is never suspended here (no TrySuspend), which would ignore it.
  HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* out) override {
    if (!out) return E_POINTER;
    *out = memory_level_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
    if (dead_) return kDead;
    const bool known =
        level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL || level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW;
    note("webview put_MemoryUsageTargetLevel " + std::to_string(level) + (known ? "" : " invalid"));
    if (!known) return E_INVALIDARG;
    memory_level_ = level;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
    // A document without a title is named by its address.
    const std::wstring title = document_title(title_text_);
    *out = co_text(title.empty() ? source_ : title);
    return S_OK;
  }

  // A navigation away from a page that asks before it is left: the page's
  // beforeunload runs first, and the navigation starts only if the user
  // leaves. With the default dialogs on for the document, the engine's own
  // dialog asks; off, ScriptDialogOpening of kind BeforeUnload. A page that
  // does not answer holds the navigation.
  void leave_then(const std::wstring& uri, bool user) {
    if (hung_) {
      note("page hung: navigation to " + utf8(uri) + " waits");
      return;
    }
    if (!beforeunload_) {
      navigate(uri, user);
      return;
    }
    if (document_dialogs_) {
      note("engine dialog beforeunload");
      return;
    }
    AddRef();
    auto* args = new DialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, source_, L"", [this, uri, user](bool leave, const std::wstring&) {
      note(std::string("event ScriptDialogOpening beforeunload ") + (leave ? "left" : "stayed"));
      if (leave) navigate(uri, user);
      Release();
    });
    note("event ScriptDialogOpening beforeunload raised");
    if (dialog_) dialog_->Invoke(this, args);
    args->returned();
    args->Release();
  }
  void set_beforeunload() { beforeunload_ = true; }
  // The page's alert, confirm or prompt: the engine's own dialog when the
  // document has them, otherwise ScriptDialogOpening; the page goes on
  // (logged with what it got) once the app has answered.
  void dialog(const std::string& kind_name, const std::wstring& message, const std::wstring& default_text) {
    const COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = kind_name == "prompt"    ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT
                                                 : kind_name == "confirm" ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM
                                                                          : COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    if (document_dialogs_) {
      note("engine dialog " + kind_name);
      return;
    }
    AddRef();
    auto* args = new DialogArgs(kind, source_, message, [this, kind, kind_name](bool accepted, const std::wstring& text) {
      // What the page's script gets back: prompt() the text or null, confirm() true or false.
      const std::string got = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT    ? (accepted ? "\"" + utf8(text) + "\"" : "null")
                              : kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM ? (accepted ? "true" : "false")
                                                                                : "closed";
      note("event ScriptDialogOpening " + kind_name + " " + got);
      Release();
    }, default_text);
    note("event ScriptDialogOpening " + kind_name + " raised");
    if (dialog_) dialog_->Invoke(this, args);
    args->returned();
    args->Release();
  }
  // Close: the web view is gone; its handlers are let go and run no more.
  void close() {
    close_view();
    for (IUnknown* handler : handlers_) handler->Release();
    handlers_.clear();
    navigation_ = nullptr;
    completed_ = nullptr;
    new_window_ = nullptr;
    title_ = nullptr;
    resource_ = nullptr;
    dialog_ = nullptr;
    failed_.clear();
    permission_ = nullptr;
    download_ = nullptr;
    fullscreen_ = nullptr;
    certificate_ = nullptr;
  }
  void download(const std::wstring& uri, const std::wstring& name) {
    PWSTR folder = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder)) && folder) path = std::wstring(folder) + L"\\" + name;
    CoTaskMemFree(folder);
    auto* args = new DownloadArgs(uri, path, [this, uri](DownloadArgs& done) {
      if (done.cancelled()) {
        note("event DownloadStarting " + utf8(uri) + " cancelled");
        return;
      }
      // The engine writes the file (its UI shows it unless the app handled it).
      HANDLE f = CreateFileW(done.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(f, "data", 4, &written, nullptr);
        CloseHandle(f);
      }
      note("event DownloadStarting " + utf8(uri) + " saved " + utf8(done.path()) +
           (done.handled() ? " handled" : " engine-ui"));
    });
    if (download_) download_->Invoke(this, args);
    args->returned();
    args->Release();
  }
  // A frame asks for a device or notifications; the engine's own prompt asks
  // when the app leaves the state at DEFAULT.
  void permission(const std::wstring& uri, const std::string& name) {
    const COREWEBVIEW2_PERMISSION_KIND kind = name == "camera"          ? COREWEBVIEW2_PERMISSION_KIND_CAMERA
                                              : name == "microphone"    ? COREWEBVIEW2_PERMISSION_KIND_MICROPHONE
                                              : name == "notifications" ? COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS
                                                                        : COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION;
    AddRef();
    auto* args = new PermissionArgs(uri, kind, [this, uri, name](PermissionArgs& done) {
      const auto state = done.state();
      note("event PermissionRequested " + utf8(uri) + " " + name + " " +
           (state == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "allow"
            : state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "deny"
                                                          : "default (engine prompt)") +
           " saves=" + (done.saves() ? "1" : "0"));
      Release();
    });
    if (permission_) permission_->Invoke(this, args);
    args->returned();
    args->Release();
  }
  // The next navigation to uri fails so (once).
  void fail_next(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) { failing_.emplace_back(uri, status); }
  void bad_certificate(const std::wstring& uri) { certificates_.push_back(uri); }
  // A process of the engine failed: raised from the loop. The main frame's
  // process takes the page's handlers and its hang with it (the engine shows
  // its error page until a reload); the browser's leaves every object dead;
  // a frame's, the GPU's and a utility's leave the page as it was.
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                      COREWEBVIEW2_PROCESS_FAILED_REASON reason = COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED) {
    const bool page_gone = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED ||
                           kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close_view();
    if (page_gone) {
      if (reason != COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED) render_process().end();
      beforeunload_ = false;
      hung_ = false;
      ++hang_generation_;  // no more reports of the hang
      for (auto* handler : std::exchange(held_scripts_, {})) {
        handler->Invoke(E_FAIL, nullptr);
        handler->Release();
      }
      if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) note("engine error page " + utf8(source_));
    }
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) reason = COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    later([this, kind, reason] {
      auto* args = new ProcessFailedArgs(kind, reason);
      for (auto* handler : failed_) handler->Invoke(this, args);
      args->Release();
      note(std::string("event ProcessFailed ") + failure_name(kind));
    });
  }
  static const char* failure_name(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: return "browser-process-exited";
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: return "render-process-exited";
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: return "render-process-unresponsive";
      case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED: return "frame-render-process-exited";
      case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED: return "gpu-process-exited";
      case COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED: return "utility-process-exited";
      default: return "other-process-exited";
    }
  }
  void hang() { hung_ = true; }
  // The web view is closed: every later call fails, as after Close.
  void close_view() {
    dead_ = true;
    settings_->close();
  }
  // The page's main thread stops answering: RENDER_PROCESS_UNRESPONSIVE now
  // and again every few seconds while it lasts.
  void unresponsive() {
    hung_ = true;
    report_unresponsive(++hang_generation_);
  }
  void report_unresponsive(unsigned generation) {
    if (generation != hang_generation_ || dead_) return;
    process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE);
    AddRef();
    post_after(kUnresponsiveRepeatMs, [this, generation] {
      report_unresponsive(generation);
      Release();
    });
  }
  // The page answers again: the scripts it held run, the reports stop.
  void recover() {
    hung_ = false;
    ++hang_generation_;
    for (auto* handler : std::exchange(held_scripts_, {})) {
      post([handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
  }
  // The main frame's process was ended by someone else (the app, from its id).
  void watch_render_process() {
    if (render_process().ended_from_outside()) {
      note("render process ended from outside");
      process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED);
    }
  }
  // The next navigation to uri gets this HTTP answer with the server's own page.
  void answer_next(const std::wstring& uri, int http) { answers_.emplace_back(uri, http); }
  // The next navigation to uri turns into a download of the file offered as name.
  void download_next(const std::wstring& uri, const std::wstring& name) { downloads_next_.emplace_back(uri, name); }
  // The page calls window.stop() while its navigation is under way: it
  // completes unsuccessfully, CONNECTION_ABORTED, with the answer it had.
  void stop() {
    if (!held_id_) return;
    const UINT64 id = std::exchange(held_id_, 0);
    complete(id, held_uri_, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, held_http_);
  }

  // A navigation as the engine runs it: asked (NavigationStarting); then,
  // kept, its document requested, committed and completed, each step later.
  void navigate(const std::wstring& uri, bool user) {
    const UINT64 id = ++last_id_;
    auto* args = new NavigationArgs(uri, id, user);
    if (navigation_) navigation_->Invoke(this, args);
    const bool cancelled = args->cancelled();
    args->Release();
    note("event NavigationStarting " + utf8(uri) + (cancelled ? " cancelled" : " kept"));
    if (cancelled) {
      later([this, id, uri] { complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED); });
      return;
    }
    // A new navigation ends the one still under way.
    if (held_id_) {
      const UINT64 old = held_id_;
      const std::wstring old_uri = held_uri_;
      held_id_ = 0;
      later([this, old, old_uri] { complete(old, old_uri, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED); });
    }
    held_id_ = id;
    held_uri_ = uri;
    held_http_ = uri.rfind(L"http", 0) == 0 ? 200 : 0;
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->first != uri) continue;
      held_http_ = it->second;
      answers_.erase(it);
      break;
    }
    later([this, id, uri] {
      if (held_id_ != id) return;
      if (fails(id, uri)) return;
      for (auto it = downloads_next_.begin(); it != downloads_next_.end(); ++it) {
        if (it->first != uri) continue;
        // No document commits: the navigation completes as aborted, with no
        // answer of its own, and the download starts after it.
        const std::wstring name = it->second;
        downloads_next_.erase(it);
        held_id_ = 0;
        complete(id, uri, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
        later([this, uri, name] { download(uri, name); });
        return;
      }
      PageRequest document{uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT};
      request(document, false);
      // Committed: the new document, with no title yet (the server's error
      // page has its own).
      source_ = uri;
      title_text_ = held_http_ >= 400 ? L"HTTP " + std::to_wstring(held_http_) : L"";
      // A new document: no handlers of the old one, the dialog setting of now.
      beforeunload_ = false;
      document_dialogs_ = settings_->default_dialogs();
      raise_title();
      if (!hold()) complete_held();
    });
  }
  // Completes the navigation under way, successfully.
  void complete_held() {
    if (!held_id_) return;
    const UINT64 id = held_id_;
    held_id_ = 0;
    complete(id, held_uri_, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, held_http_);
  }
  void complete(UINT64 id, const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status, int http = 0) {
    auto* done = new CompletedArgs(id, status, http);
    if (completed_) completed_->Invoke(this, done);
    done->Release();
    note("event NavigationCompleted " + utf8(uri) +
         (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED ? " cancelled"
          : status != COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN           ? " failed " + std::to_string(status)
                                                                      : "") +
         (http >= 400 ? " http " + std::to_string(http) : ""));
  }
  static bool hold() { return setting(L"KELVOR_ENGINE_HOLD"); }
  // A navigation the test made fail: no document commits, and it completes
  // unsuccessfully (over the engine's error page when that is on). A server
  // certificate that does not verify asks the app first: only ALWAYS_ALLOW
  // goes on to the page.
  bool fails(UINT64 id, const std::wstring& uri) {
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    for (auto it = certificates_.begin(); it != certificates_.end(); ++it) {
      if (*it != uri) continue;
      certificates_.erase(it);
      auto* args = new CertificateArgs(uri);
      if (certificate_) certificate_->Invoke(this, args);
      const auto action = args->action();
      args->Release();
      note("event ServerCertificateErrorDetected " + utf8(uri) +
           (action == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_CANCEL         ? " cancel"
            : action == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW ? " allow"
                                                                                  : " default"));
      if (action == COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW) return false;
      status = COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID;
      break;
    }
    for (auto it = failing_.begin(); status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN && it != failing_.end(); ++it) {
      if (it->first != uri) continue;
      status = it->second;
      failing_.erase(it);
      break;
    }
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) return false;
    held_id_ = 0;
    if (settings_->error_page()) note("engine error page " + utf8(uri));
    complete(id, uri, status);
    return true;
  }
  // A request of the page: raised when a filter matches; logged either way
  // when the test asked for it.
  void request(const PageRequest& what, bool log_unraised);
  void new_window(const std::wstring& uri, bool user) {
    auto* args = new NewWindowArgs(uri, user);
    if (new_window_) new_window_->Invoke(this, args);
    note("event NewWindowRequested " + utf8(uri) + (args->handled() ? " handled" : " not-handled"));
    args->Release();
  }
  void title(const std::wstring& text) {
    title_text_ = text;
    raise_title();
  }

 private:
  void raise_title() {
    if (title_) title_->Invoke(this, nullptr);
    LPWSTR now = nullptr;
    get_DocumentTitle(&now);
    page_caption = std::wstring(now ? now : L"") + L"\n" + source_;
    if (page_window) InvalidateRect(page_window, nullptr, TRUE);
    note("event DocumentTitleChanged " + utf8(now ? now : L""));
    CoTaskMemFree(now);
  }
  // Runs step from the message loop, with this object alive until then.
  void later(std::function<void()> step) {
    AddRef();
    post([this, step = std::move(step)] {
      step();
      Release();
    });
  }
  template <class H>
  HRESULT keep(const char* name, H* handler, H*& slot) {
    note(std::string("webview add_") + name);
    handler->AddRef();
    handlers_.push_back(handler);
    slot = handler;
    return S_OK;
  }
  Environment& environment_;
  Settings* settings_ = new Settings();
  std::vector<IUnknown*> handlers_;
  std::vector<Filter> filters_;
  std::wstring source_, title_text_;
  UINT64 last_id_ = 0;
  UINT64 held_id_ = 0;  // the navigation under way, not yet completed
  std::wstring held_uri_;
  ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
  ICoreWebView2NavigationCompletedEventHandler* completed_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window_ = nullptr;
  ICoreWebView2DocumentTitleChangedEventHandler* title_ = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource_ = nullptr;
  ICoreWebView2ScriptDialogOpeningEventHandler* dialog_ = nullptr;
  std::vector<ICoreWebView2ProcessFailedEventHandler*> failed_;
  ICoreWebView2PermissionRequestedEventHandler* permission_ = nullptr;
  ICoreWebView2DownloadStartingEventHandler* download_ = nullptr;
  ICoreWebView2ContainsFullScreenElementChangedEventHandler* fullscreen_ = nullptr;
  BOOL contains_fullscreen_ = FALSE;
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_level_ = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
  ICoreWebView2ServerCertificateErrorDetectedEventHandler* certificate_ = nullptr;
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_ERROR_STATUS>> failing_;
  std::vector<std::wstring> certificates_;
  bool dead_ = false;  // its browser process ended
  bool beforeunload_ = false;
  bool hung_ = false;
  unsigned hang_generation_ = 0;
  static constexpr UINT kUnresponsiveRepeatMs = 3'000;
  std::vector<ICoreWebView2ExecuteScriptCompletedHandler*> held_scripts_;
  int held_http_ = 0;
  std::vector<std::pair<std::wstring, int>> answers_;
  std::vector<std::pair<std::wstring, std::wstring>> downloads_next_;
  BOOL document_dialogs_ = TRUE;  // the setting when the document loaded
};

void WebView::request(const PageRequest& what, bool log_unraised) {
  bool matched = false;
  for (const Filter& filter : filters_) matched = matched || filter.matches(what);
  if (!matched || !resource_) {
    if (log_unraised) note("event WebResourceRequested " + utf8(what.uri) + " not-raised");
    return;
  }
  auto* args = new ResourceArgs(what);
  resource_->Invoke(this, args);
  note("event WebResourceRequested " + utf8(what.uri) + " -> " +
       (args->response() ? args->response()->describe() : std::string("no response")));
  if (args->response() && what.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) {
    // The body of the page, to check it came from the bundle.
    const std::string& body = args->response()->body();
    note("body " + body.substr(0, 120));
  }
  args->Release();
}

class Controller final : public Object<ICoreWebView2Controller2Stub> {
 public:
  explicit Controller(Environment& environment)
      : Object("controller", versions({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2})),
        webview_(new WebView(environment)) {}
  ~Controller() override;
  // The web view moves to the closed state by itself (then ProcessFailed).
  void browser_exited() {
    closed_ = true;
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    webview_->process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  }
  void release_parts() {
    webview_->Release();
    if (keys_) keys_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    return hand_out<ICoreWebView2>(webview_, out);
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    if (closed_) return refused("put_ZoomFactor");
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", factor);
    note(std::string("controller put_ZoomFactor ") + text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    if (closed_) return refused("put_Bounds");
    note("controller put_Bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    if (page_) MoveWindow(page_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL on) override {
    if (closed_) return refused("put_IsVisible");
    note(std::string("controller put_IsVisible ") + (on ? "1" : "0"));
    if (page_) ShowWindow(page_, on ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (closed_) return refused("MoveFocus");
    if (page_) SetFocus(page_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return closed_ ? refused("NotifyParentWindowPositionChanged") : S_OK;
  }
  // Synchronous, without the page's beforeunload; every later call fails.
  HRESULT STDMETHODCALLTYPE Close() override {
    note("controller Close");
    if (closed_) return S_OK;
    closed_ = true;
    if (page_) DestroyWindow(page_);
    page_ = nullptr;
    webview_->close();
    if (keys_) keys_->Release();
    keys_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    if (closed_) return refused("put_DefaultBackgroundColor");
    char text[48];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.R, c.G, c.B, c.A);
    note(std::string("controller put_DefaultBackgroundColor ") + text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken*) override {
    note("controller add_AcceleratorKeyPressed");
    h->AddRef();
    keys_ = h;
    return S_OK;
  }
  WebView& webview() { return *webview_; }
  void set_page(HWND page) { page_ = page; }
  bool closed() const { return closed_; }
  void set_host_input(bool on) { host_input_ = on; }
  // The learner's click or key press on the page. Without host input
  // processing the program's loop never sees it, as with the engine's own
  // window in the browser process.
  void input(const std::string& what) {
    if (!page_) return;
    const bool key = what.rfind("key ", 0) == 0;
    const UINT down = key ? WM_KEYDOWN : WM_LBUTTONDOWN, up = key ? WM_KEYUP : WM_LBUTTONUP;
    const WPARAM w = key ? static_cast<WPARAM>(std::strtoul(what.c_str() + 4, nullptr, 0)) : MK_LBUTTON;
    const LPARAM l = key ? 1 : MAKELPARAM(20, 20);
    if (host_input_) {
      PostMessageW(page_, down, w, l);
      PostMessageW(page_, up, key ? w : 0, l);
    } else {
      SendMessageW(page_, down, w, l);
      SendMessageW(page_, up, key ? w : 0, l);
    }
  }
  void key(UINT vk, bool ctrl, bool alt, bool shift, bool up) {
    // The modifiers as the host reads them (GetKeyState) while the page has the focus.
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_MENU] = alt || (vk == VK_MENU && !up) ? 0x80 : 0;
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    // Alt, Alt with a key and F10 come as system keys (WM_SYSKEYDOWN).
    const bool system = alt || vk == VK_MENU || vk == VK_F10;
    const COREWEBVIEW2_KEY_EVENT_KIND kind =
        up ? (system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP)
           : (system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN);
    auto* args = new KeyArgs(vk, kind);
    if (keys_) keys_->Invoke(this, args);
    note("event AcceleratorKeyPressed " + std::to_string(vk) + (up ? " up" : "") +
         (args->handled() ? " handled" : " not-handled"));
    args->Release();
    state[VK_CONTROL] = 0;
    state[VK_MENU] = 0;
    state[VK_SHIFT] = 0;
    SetKeyboardState(state);
  }

 private:
  static HRESULT refused(const char* what) {
    note(std::string("controller ") + what + " refused: closed");
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  WebView* webview_;
  ICoreWebView2AcceleratorKeyPressedEventHandler* keys_ = nullptr;
  HWND page_ = nullptr;
  bool closed_ = false;  // its browser process ended, or Close ran
  bool host_input_ = false;
};

// The page's window: what has the focus while the user works in the page.
LRESULT CALLBACK page_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN && wparam != VK_CONTROL && wparam != VK_SHIFT && wparam != VK_MENU) {
    std::string line = "page key " + std::to_string(wparam);
    if (GetKeyState(VK_CONTROL) < 0) line += " ctrl";
    if (GetKeyState(VK_SHIFT) < 0) line += " shift";
    if (GetKeyState(VK_MENU) < 0) line += " alt";
    note(line);
    return 0;
  }
  if (message == WM_LBUTTONDOWN) {
    note("page click");
    return 0;
  }
  if (message == WM_PAINT) {
    // A pale page, to tell it from the window's own background in screenshots.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBRUSH brush = CreateSolidBrush(RGB(0xE8, 0xEC, 0xF4));
    FillRect(dc, &paint.rcPaint, brush);
    DeleteObject(brush);
    RECT text{16, 16, 900, 80};
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, page_caption.c_str(), -1, &text, DT_LEFT | DT_TOP | DT_NOPREFIX);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_page(HWND parent) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = page_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"ScriptedPage";
  RegisterClassW(&wc);
  page_window = CreateWindowExW(0, L"ScriptedPage", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  return page_window;
}

Controller* the_controller = nullptr;
HWND the_parent = nullptr;

Controller::~Controller() {
  if (the_controller == this) the_controller = nullptr;
  release_parts();
}

// A menu item's label, without the shortcut after the tab.
std::string item_label(HMENU menu, int position) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
  std::string label = utf8(text);
  return label.substr(0, label.find('\t'));
}

// Posts the command of the item at "Submenu/Item", as the menu does on a click.
bool choose(const std::string& path) {
  const std::size_t slash = path.find('/');
  HMENU bar = GetMenu(the_parent);
  if (slash == std::string::npos || !bar) return false;
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    HMENU sub = GetSubMenu(bar, i);
    if (!sub || item_label(bar, i) != path.substr(0, slash)) continue;
    for (int j = 0; j < GetMenuItemCount(sub); ++j) {
      if (item_label(sub, j) != path.substr(slash + 1)) continue;
      return PostMessageW(the_parent, WM_COMMAND, MAKEWPARAM(GetMenuItemID(sub, j), 0), 0) != FALSE;
    }
  }
  return false;
}

void log_menu(HMENU menu, const std::string& indent) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    note("menu " + indent + utf8(text));
    if (HMENU sub = GetSubMenu(menu, i)) log_menu(sub, indent + "  ");
  }
}

// "request URL [document] [frame ORIGIN]"
PageRequest page_request(const std::string& rest) {
  PageRequest what;
  std::size_t end = rest.find(' ');
  const std::string target = rest.substr(0, end);
  what.uri = wide(target.rfind('/', 0) == 0 ? "http://kelvor.localhost" + target : target);
  const std::string options = end == std::string::npos ? "" : rest.substr(end);
  if (options.find(" document") != std::string::npos) what.context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
  what.other_origin_frame = options.find(" frame ") != std::string::npos;
  return what;
}

// Runs the commands the test appended since the last look.
void CALLBACK poll_commands(HWND, UINT, UINT_PTR, DWORD) {
  static LONGLONG offset = 0;
  if (!the_controller) return;
  the_controller->webview().watch_render_process();
  HANDLE f = CreateFileW((engine_dir() + L"\\commands.txt").c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  std::string text;
  if (size.QuadPart > offset) {
    LARGE_INTEGER at{};
    at.QuadPart = offset;
    SetFilePointerEx(f, at, nullptr, FILE_BEGIN);
    text.resize(static_cast<std::size_t>(size.QuadPart - offset));
    DWORD read = 0;
    ReadFile(f, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
    text.resize(read);
  }
  CloseHandle(f);
  const std::size_t end = text.rfind('\n');
  if (end == std::string::npos) return;
  offset += static_cast<LONGLONG>(end + 1);
  std::size_t start = 0;
  while (start <= end) {
    const std::size_t stop = text.find('\n', start);
    std::string line = text.substr(start, stop - start);
    start = stop + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (!the_controller) break;
    note("command " + line);
    WebView& view = the_controller->webview();
    if (verb == "navigation") view.leave_then(wide(rest), true);
    else if (verb == "fullscreen") view.fullscreen(rest == "on");
    else if (verb == "download") {
      const std::size_t cut = rest.find(' ');
      view.download(wide(rest.substr(0, cut)), wide(cut == std::string::npos ? "" : rest.substr(cut + 1)));
    } else if (verb == "permission") {
      const std::size_t cut = rest.find(' ');
      view.permission(wide(rest.substr(0, cut)), cut == std::string::npos ? "" : rest.substr(cut + 1));
    } else if (verb == "fail") {
      const std::size_t cut = rest.rfind(' ');
      const std::wstring uri = wide(rest.substr(0, cut));
      view.fail_next(uri, static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(std::atoi(rest.c_str() + cut + 1)));
      view.leave_then(uri, true);
    } else if (verb == "certificate") {
      view.bad_certificate(wide(rest));
      view.leave_then(wide(rest), true);
    } else if (verb == "http") {
      const std::size_t cut = rest.rfind(' ');
      const std::wstring uri = wide(rest.substr(0, cut));
      view.answer_next(uri, std::atoi(rest.c_str() + cut + 1));
      view.leave_then(uri, true);
    } else if (verb == "download-click") {
      const std::size_t cut = rest.find(' ');
      const std::wstring uri = wide(rest.substr(0, cut));
      view.download_next(uri, wide(cut == std::string::npos ? "" : rest.substr(cut + 1)));
      view.leave_then(uri, true);
    } else if (verb == "stop") {
      view.stop();
    } else if (verb == "unresponsive") {
      view.unresponsive();
      note("page unresponsive");
    } else if (verb == "recover") {
      view.recover();
      note("page answers again");
    } else if (verb == "crash") {
      if (rest == "frame") view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
      else if (rest == "gpu") view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
      else if (rest == "utility") view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED);
      else if (rest == "browser") {
        ++browser_generation;
        Controller* old = the_controller;
        the_controller = nullptr;  // commands wait for the new engine's
        note("browser process ended");
        old->browser_exited();
        break;  // the rest waits for the new engine
      } else {
        view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      }
    } else if (verb == "dialog") {
      // dialog KIND MESSAGE[|DEFAULT]
      const std::size_t space = rest.find(' ');
      const std::string message = space == std::string::npos ? "" : rest.substr(space + 1);
      const std::size_t bar = message.find('|');
      view.dialog(rest.substr(0, space), wide(message.substr(0, bar)),
                  bar == std::string::npos ? L"" : wide(message.substr(bar + 1)));
    } else if (verb == "beforeunload") {
      view.set_beforeunload();
      note("page beforeunload set");
    } else if (verb == "hang") {
      view.hang();
      note("page hung");
    }
    else if (verb == "new-window") {
      const bool script = rest.size() > 7 && rest.compare(rest.size() - 7, 7, " script") == 0;
      view.new_window(wide(script ? rest.substr(0, rest.size() - 7) : rest), !script);
    } else if (verb == "title") view.title(wide(rest));
    else if (verb == "menu") {
      log_menu(GetMenu(the_parent), "");
      note("menu end");
    } else if (verb == "menu-mode") {
      // Whether the menu bar is in keyboard mode: its first menu highlighted.
      HMENU bar = GetMenu(the_parent);
      const bool lit = bar && (GetMenuState(bar, 0, MF_BYPOSITION) & MF_HILITE);
      note(std::string("menu-mode ") + (lit ? "on" : "off"));
    } else if (verb == "end-menu") {
      EndMenu();
      note("menu ended");
    } else if (verb == "choose") {
      note("chose " + rest + (choose(rest) ? " ok" : " missing"));
    } else if (verb == "complete") {
      view.complete_held();
    } else if (verb == "dpi") {
      unsigned dpi = 0;
      RECT r{};
      std::sscanf(rest.c_str(), "%u %ld %ld %ld %ld", &dpi, &r.left, &r.top, &r.right, &r.bottom);
      SendMessageW(the_parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
      note("dpi changed " + rest);
    } else if (verb == "request") view.request(page_request(rest), true);
    else if (verb == "input") the_controller->input(rest);
    else if (verb == "key") {
      const UINT vk = static_cast<UINT>(std::strtoul(rest.c_str(), nullptr, 0));
      the_controller->key(vk, rest.find("ctrl") != std::string::npos, rest.find("alt") != std::string::npos,
                          rest.find("shift") != std::string::npos, rest.find(" up") != std::string::npos);
    }
  }
}

// The options of a controller to be made (ICoreWebView2ControllerOptions4 from
// 1.0.3351, which an old runtime does not serve).
class ControllerOptions final : public Object<ICoreWebView2ControllerOptions4Stub> {
 public:
  ControllerOptions()
      : Object("controller-options",
               versions({IID_ICoreWebView2ControllerOptions, IID_ICoreWebView2ControllerOptions2,
                         IID_ICoreWebView2ControllerOptions3, IID_ICoreWebView2ControllerOptions4},
                        2, 2)) {}
  HRESULT STDMETHODCALLTYPE put_AllowHostInputProcessing(BOOL on) override {
    host_input_ = on != FALSE;  // logged with the creation that takes it
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowHostInputProcessing(BOOL* on) override {
    *on = host_input_ ? TRUE : FALSE;
    return S_OK;
  }
  bool host_input() const { return host_input_; }

 private:
  bool host_input_ = false;
};

class Environment final : public Object<ICoreWebView2Environment13Stub> {
 public:
  Environment()
      : Object("environment",
               {IID_ICoreWebView2Environment, IID_ICoreWebView2Environment2, IID_ICoreWebView2Environment3,
                IID_ICoreWebView2Environment4, IID_ICoreWebView2Environment5, IID_ICoreWebView2Environment6,
                IID_ICoreWebView2Environment7, IID_ICoreWebView2Environment8, IID_ICoreWebView2Environment9,
                IID_ICoreWebView2Environment10, IID_ICoreWebView2Environment11, IID_ICoreWebView2Environment12,
                IID_ICoreWebView2Environment13}),
        generation_(browser_generation) {}
  // The browser process (this one) and the main frame's render process, with the frame it runs.
  HRESULT STDMETHODCALLTYPE GetProcessExtendedInfos(ICoreWebView2GetProcessExtendedInfosCompletedHandler* handler) override {
    if (generation_ != browser_generation) return kDead;
    note("environment GetProcessExtendedInfos");
    handler->AddRef();
    post([handler] {
      std::vector<ProcessExtendedInfo*> infos{
          new ProcessExtendedInfo(GetCurrentProcessId(), COREWEBVIEW2_PROCESS_KIND_BROWSER, L"")};
      if (the_controller) {
        LPWSTR source = nullptr;
        the_controller->webview().get_Source(&source);
        infos.push_back(new ProcessExtendedInfo(render_process().id(), COREWEBVIEW2_PROCESS_KIND_RENDERER,
                                                source ? source : L""));
        CoTaskMemFree(source);
      }
      auto* all = new ProcessExtendedInfos(std::move(infos));
      handler->Invoke(S_OK, all);
      all->Release();
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return create("", parent, handler, false);
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) override {
    *out = new ControllerOptions();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(HWND parent, ICoreWebView2ControllerOptions* options, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    // Only options this engine made carry what the program set.
    return create("WithOptions", parent, handler, options && static_cast<ControllerOptions*>(options)->host_input());
  }
  HRESULT create(const std::string& how, HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                 bool host_input) {
    if (generation_ != browser_generation) {
      note("environment CreateCoreWebView2Controller" + how + " dead");
      return kDead;
    }
    note("environment CreateCoreWebView2Controller" + how + " " + std::string(IsWindow(parent) ? "window" : "no-window") +
         (host_input ? " host-input" : ""));
    handler->AddRef();
    AddRef();
    auto complete = [this, parent, handler, host_input] {
      auto* controller = new Controller(*this);
      the_controller = controller;
      the_parent = parent;
      controller->set_page(create_page(parent));
      controller->set_host_input(host_input);
      static const UINT_PTR polling = SetTimer(nullptr, 0, 50, poll_commands);
      (void)polling;
      note("environment controller created");
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
      Release();
    };
    wchar_t stall[16] = {};
    if (GetEnvironmentVariableW(L"KELVOR_ENGINE_STALL", stall, 16)) {
      post_after(static_cast<UINT>(_wtoi(stall)), complete);
    } else {
      post(complete);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers, ICoreWebView2WebResourceResponse** out) override {
    (void)reason;
    *out = new Response(content, status, headers ? headers : L"");
    return S_OK;
  }

 private:
  int generation_;
};

// What the program asked of the engine in its options.
std::string describe_options(ICoreWebView2EnvironmentOptions* options) {
  std::string out = " options";
  LPWSTR language = nullptr;
  if (SUCCEEDED(options->get_Language(&language)) && language) out += " language=" + utf8(language);
  CoTaskMemFree(language);
  LPWSTR version = nullptr;
  if (SUCCEEDED(options->get_TargetCompatibleBrowserVersion(&version)) && version) out += " version=" + utf8(version);
  CoTaskMemFree(version);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  note(std::string("loader CreateCoreWebView2EnvironmentWithOptions") +
       (browser_folder ? " browser=" + utf8(browser_folder) : "") +
       (data_folder ? " data=" + utf8(data_folder) : "") + (options ? describe_options(options) : ""));
  handler->AddRef();
  post([handler] {
    auto* environment = new Environment();
    note("loader environment created");
    handler->Invoke(S_OK, environment);
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
