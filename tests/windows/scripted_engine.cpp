// The scripted engine: a WebView2Loader.dll for tests. Placed beside
// kelvor-desktop.exe, it hands the program COM objects of the SDK's
// interfaces that write every call to KELVOR_ENGINE_DIR\engine.log (one line
// each) and raise the events the test writes, one per line, to
// KELVOR_ENGINE_DIR\commands.txt:
//   navigation URL         a navigation the page starts (NavigationStarting, then as Navigate)
//   new-window URL         a page asks for a new window (NewWindowRequested)
//   title TEXT             the document title changes (DocumentTitleChanged)
//   key VK [ctrl] [alt]    a key pressed while the page has the focus (AcceleratorKeyPressed)
//   request PATH           the page asks the local origin for PATH (WebResourceRequested)
//   menu                   logs the host window's menu bar as GetMenuString reads it
//                          (menus are handles of their process under Wine)
//   choose MENU/ITEM       chooses a menu item by its label, as a click does
//   complete               completes the oldest navigation held back (below)
//   dpi DPI L T R B        the window moved to a monitor of another DPI (WM_DPICHANGED
//                          with the suggested rectangle)
// A kept navigation under the local origin asks WebResourceRequested for its
// document; every kept navigation then completes (NavigationCompleted), at
// once, or on "complete" when KELVOR_ENGINE_HOLD is set.
// The page is a child window of the host, placed by put_Bounds; it takes the
// focus on MoveFocus and logs the keys it receives ("page key VK ctrl").
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "webview2_stubs.hpp"

namespace {

std::wstring engine_dir() {
  wchar_t dir[MAX_PATH] = {};
  GetEnvironmentVariableW(L"KELVOR_ENGINE_DIR", dir, MAX_PATH);
  return dir;
}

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

// Reference counting and QueryInterface for one object of the engine.
template <class Stub>
class Object : public Stub {
 public:
  explicit Object(std::vector<IID> ids) : ids_(std::move(ids)) {}
  virtual ~Object() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    for (const IID& id : ids_) {
      if (iid == id || iid == IID_IUnknown) {
        this->AddRef();
        *out = static_cast<Stub*>(this);
        return S_OK;
      }
    }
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
  std::vector<IID> ids_;
  ULONG refs_ = 1;
};

template <class T>
HRESULT hand_out(T* object, T** out) {
  object->AddRef();
  *out = object;
  return S_OK;
}

class Settings final : public Object<ICoreWebView2Settings5Stub> {
 public:
  Settings()
      : Object({IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3,
                IID_ICoreWebView2Settings4, IID_ICoreWebView2Settings5}) {}
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return log("devtools", on); }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL on) override { return log("general-autofill", on); }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL on) override { return log("password-autosave", on); }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL on) override { return log("pinch-zoom", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return log("context-menus", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return log("zoom-control", on); }
  HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* out) override {
    note("settings get_UserAgent");
    *out = co_text(agent_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR agent) override {
    agent_ = agent;
    note("settings put_UserAgent " + utf8(agent_));
    return S_OK;
  }

 private:
  HRESULT log(const char* what, BOOL on) {
    note(std::string("settings ") + what + " " + (on ? "1" : "0"));
    return S_OK;
  }
  std::wstring agent_ = L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) Scripted/1.0";
};

class Request final : public Object<ICoreWebView2WebResourceRequestStub> {
 public:
  explicit Request(std::wstring uri) : Object({IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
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
      : Object({IID_ICoreWebView2WebResourceResponse}), status_(status), headers_(std::move(headers)) {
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

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgsStub> {
 public:
  explicit ResourceArgs(std::wstring uri)
      : Object({IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(new Request(std::move(uri))) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response_) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    return hand_out<ICoreWebView2WebResourceRequest>(request_, out);
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (response_) response_->Release();
    response_ = static_cast<Response*>(response);
    if (response_) response_->AddRef();
    return S_OK;
  }
  Response* response() const { return response_; }

 private:
  Request* request_;
  Response* response_ = nullptr;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgsStub> {
 public:
  explicit NavigationArgs(std::wstring uri) : Object({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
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
  BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgsStub> {
 public:
  explicit NewWindowArgs(std::wstring uri) : Object({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled() const { return handled_; }

 private:
  std::wstring uri_;
  BOOL handled_ = FALSE;
};

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgsStub> {
 public:
  CompletedArgs() : Object({IID_ICoreWebView2NavigationCompletedEventArgs}) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* ok) override {
    *ok = TRUE;
    return S_OK;
  }
};

class KeyArgs final : public Object<ICoreWebView2AcceleratorKeyPressedEventArgsStub> {
 public:
  explicit KeyArgs(UINT key) : Object({IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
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
  BOOL handled_ = FALSE;
};

class Environment;

class WebView final : public Object<ICoreWebView2Stub> {
 public:
  explicit WebView(Environment& environment) : Object({IID_ICoreWebView2}), environment_(environment) {}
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
    filter_ = uri;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken*) override { return keep("NavigationStarting", h, navigation_); }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken*) override { return keep("NavigationCompleted", h, completed_); }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken*) override { return keep("NewWindowRequested", h, new_window_); }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h, EventRegistrationToken*) override { return keep("DocumentTitleChanged", h, title_); }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken*) override { return keep("WebResourceRequested", h, resource_); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    note("webview Navigate " + utf8(uri));
    navigate(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    note("webview Reload");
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
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
    note("webview ExecuteScript " + utf8(script));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
    *out = co_text(title_text_);
    return S_OK;
  }

  // A navigation as the engine runs it: asked, then loaded, then completed.
  void navigate(const std::wstring& uri) {
    auto* args = new NavigationArgs(uri);
    if (navigation_) navigation_->Invoke(this, args);
    const bool cancelled = args->cancelled();
    args->Release();
    note("event NavigationStarting " + utf8(uri) + (cancelled ? " cancelled" : " kept"));
    if (cancelled) return;
    source_ = uri;
    if (uri.rfind(L"http://kelvor.localhost/", 0) == 0) request(uri);
    held_.push_back(uri);
    if (!hold()) complete();
  }
  // Completes the oldest navigation not yet completed.
  void complete() {
    if (held_.empty()) return;
    const std::wstring uri = held_.front();
    held_.erase(held_.begin());
    auto* done = new CompletedArgs();
    if (completed_) completed_->Invoke(this, done);
    done->Release();
    note("event NavigationCompleted " + utf8(uri));
  }
  static bool hold() { return GetEnvironmentVariableW(L"KELVOR_ENGINE_HOLD", nullptr, 0) > 0; }
  void request(const std::wstring& uri);
  void new_window(const std::wstring& uri) {
    auto* args = new NewWindowArgs(uri);
    if (new_window_) new_window_->Invoke(this, args);
    note("event NewWindowRequested " + utf8(uri) + (args->handled() ? " handled" : " not-handled"));
    args->Release();
  }
  void title(const std::wstring& text) {
    title_text_ = text;
    if (title_) title_->Invoke(this, nullptr);
    note("event DocumentTitleChanged " + utf8(text));
  }

 private:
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
  std::wstring filter_, source_, title_text_;
  std::vector<std::wstring> held_;  // kept navigations not yet completed
  ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
  ICoreWebView2NavigationCompletedEventHandler* completed_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window_ = nullptr;
  ICoreWebView2DocumentTitleChangedEventHandler* title_ = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource_ = nullptr;
};

void WebView::request(const std::wstring& uri) {
  auto* args = new ResourceArgs(uri);
  if (resource_) resource_->Invoke(this, args);
  note("event WebResourceRequested " + utf8(uri) + " -> " +
       (args->response() ? args->response()->describe() : std::string("no response")));
  if (args->response()) {
    // The body of the start page, to check it came from the bundle.
    const std::string& body = args->response()->body();
    note("body " + body.substr(0, 120));
  }
  args->Release();
}

class Controller final : public Object<ICoreWebView2Controller2Stub> {
 public:
  explicit Controller(Environment& environment)
      : Object({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), webview_(new WebView(environment)) {}
  ~Controller() override {
    webview_->Release();
    if (keys_) keys_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    return hand_out<ICoreWebView2>(webview_, out);
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", factor);
    note(std::string("controller put_ZoomFactor ") + text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    note("controller put_Bounds " + std::to_string(r.left) + "," + std::to_string(r.top) + " " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    if (page_) MoveWindow(page_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL on) override {
    note(std::string("controller put_IsVisible ") + (on ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (page_) SetFocus(page_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    note("controller Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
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
  void key(UINT vk, bool ctrl, bool alt) {
    // The modifiers as the host reads them (GetKeyState) while the page has the focus.
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_CONTROL] = ctrl ? 0x80 : 0;
    state[VK_MENU] = alt ? 0x80 : 0;
    SetKeyboardState(state);
    auto* args = new KeyArgs(vk);
    if (keys_) keys_->Invoke(this, args);
    note("event AcceleratorKeyPressed " + std::to_string(vk) + (args->handled() ? " handled" : " not-handled"));
    args->Release();
    state[VK_CONTROL] = 0;
    state[VK_MENU] = 0;
    SetKeyboardState(state);
  }

 private:
  WebView* webview_;
  ICoreWebView2AcceleratorKeyPressedEventHandler* keys_ = nullptr;
  HWND page_ = nullptr;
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
  if (message == WM_PAINT) {
    // A pale page, to tell it from the window's own background in screenshots.
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HBRUSH brush = CreateSolidBrush(RGB(0xE8, 0xEC, 0xF4));
    FillRect(dc, &paint.rcPaint, brush);
    DeleteObject(brush);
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
  return CreateWindowExW(0, L"ScriptedPage", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

Controller* the_controller = nullptr;
HWND the_parent = nullptr;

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

// Runs the commands the test appended since the last look.
void CALLBACK poll_commands(HWND, UINT, UINT_PTR, DWORD) {
  static LONGLONG offset = 0;
  if (!the_controller) return;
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
    note("command " + line);
    WebView& view = the_controller->webview();
    if (verb == "navigation") view.navigate(wide(rest));
    else if (verb == "new-window") view.new_window(wide(rest));
    else if (verb == "title") view.title(wide(rest));
    else if (verb == "menu") {
      log_menu(GetMenu(the_parent), "");
      note("menu end");
    } else if (verb == "choose") {
      note("chose " + rest + (choose(rest) ? " ok" : " missing"));
    } else if (verb == "complete") {
      view.complete();
    } else if (verb == "dpi") {
      unsigned dpi = 0;
      RECT r{};
      std::sscanf(rest.c_str(), "%u %ld %ld %ld %ld", &dpi, &r.left, &r.top, &r.right, &r.bottom);
      SendMessageW(the_parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&r));
      note("dpi changed " + rest);
    } else if (verb == "request") view.request(L"http://kelvor.localhost" + wide(rest));
    else if (verb == "key") {
      const UINT vk = static_cast<UINT>(std::strtoul(rest.c_str(), nullptr, 0));
      the_controller->key(vk, rest.find("ctrl") != std::string::npos, rest.find("alt") != std::string::npos);
    }
  }
}

class Environment final : public Object<ICoreWebView2EnvironmentStub> {
 public:
  Environment() : Object({IID_ICoreWebView2Environment}) {}
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    note("environment CreateCoreWebView2Controller " + std::string(IsWindow(parent) ? "window" : "no-window"));
    auto* controller = new Controller(*this);
    the_controller = controller;
    the_parent = parent;
    controller->set_page(create_page(parent));
    SetTimer(nullptr, 0, 50, poll_commands);
    handler->Invoke(S_OK, controller);
    controller->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers, ICoreWebView2WebResourceResponse** out) override {
    (void)reason;
    *out = new Response(content, status, headers ? headers : L"");
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  note(std::string("loader CreateCoreWebView2EnvironmentWithOptions") +
       (browser_folder ? " browser=" + utf8(browser_folder) : "") +
       (data_folder ? " data=" + utf8(data_folder) : "") + (options ? " options" : ""));
  auto* environment = new Environment();
  handler->Invoke(S_OK, environment);
  environment->Release();
  return S_OK;
}
