// The Win32 application: its windows, the queued web-view tasks, the system
// opener, message dialogs and the message loop.

#include "platform/win32/backend.hpp"

#include <shellapi.h>

#include <cstdio>
#include <thread>

#include "platform/about_dialog.hpp"
#include "platform/win32/text.hpp"

namespace kelvor::platform::win32 {
namespace {

// Where a user gets the engine when it is missing.
constexpr wchar_t kRuntimeMissing[] =
    L"Для работы Kelvor нужен компонент Microsoft Edge WebView2 Runtime, "
    L"но он не установлен на этом компьютере.\n\n"
    L"Скачайте и установите его с официальной страницы:\n"
    L"https://developer.microsoft.com/microsoft-edge/webview2/\n\n"
    L"Затем запустите Kelvor снова.";

// Shown on the thread that calls; the owner window (if any) is disabled meanwhile.
void message_box(HWND owner, const std::wstring& title, const std::wstring& text,
                 UINT icon = MB_ICONINFORMATION) {
  MessageBoxW(owner, text.c_str(), title.c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace

// The buffer needs 11 of its 16 characters: "0x", eight hex digits and the terminator. E_POINTER,
// for example, ends the text with "failed (0x80004003)".
std::string describe_failure(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " failed (" + code + ")";
}

std::wstring wide(std::string_view utf8) { return windows::widen(utf8); }

// Converts in two calls, the first only measuring: "é" is one UTF-16 unit but needs two bytes.
// Empty input returns early because the API rejects a length of zero, and a failed measurement
// gives an empty string.
std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
  }
  return out;
}

// The order matters: windows hold engine interfaces, so they go before the environment, and both
// go before the loader DLL is unloaded and COM is closed.
ShellApp::~ShellApp() {
  windows_.clear();
  environment_ = nullptr;
  if (loader_) FreeLibrary(loader_);
  if (com_) CoUninitialize();
}

Window* ShellApp::window(std::string_view label) {
  // A window whose native handle is gone may still be listed; it is skipped, so its label can be
  // used again.
  for (auto& w : windows_) {
    if (w->hwnd() && w->label() == label) return w.get();
  }
  return nullptr;
}

Result<Window*> ShellApp::create_window(WindowEntry entry) {
  if (window(entry.label) != nullptr) return fail("window \"" + entry.label + "\" exists");
  auto window = std::make_unique<ShellWindow>(*this, std::move(entry));
  ShellWindow* raw = window.get();
  // Listed before create(), which waits for the engine while messages are being dispatched, so
  // lookups made meanwhile can already find the window.
  windows_.push_back(std::move(window));
  if (Status created = raw->create(); !created) {
    windows_.pop_back();
    return created.error();
  }
  return static_cast<Window*>(raw);
}

Status ShellApp::queue_webview_task(Window& window, std::function<void(WebView&)> task) {
  auto* native = dynamic_cast<ShellWindow*>(&window);
  if (native == nullptr || native->hwnd() == nullptr) return fail("no such window");
  tasks_.push_back([native, task = std::move(task)] {
    // Checked again because the window may close between queueing and running.
    if (native->hwnd() != nullptr) task(native->webview());
  });
  // Each task posts its own message, yet run_tasks() takes the whole queue: with two tasks queued,
  // the first message runs both and the second finds nothing. If posting fails, the task is
  // withdrawn so that the reported failure holds.
  if (!PostMessageW(native->hwnd(), kRunTasks, 0, 0)) {
    tasks_.pop_back();
    return fail(describe_failure("PostMessage", HRESULT_FROM_WIN32(GetLastError())));
  }
  return {};
}

void ShellApp::run_tasks() {
  // The queue is emptied before anything runs, so a task that queues another does not change the
  // vector being walked; the new one waits for its own message.
  auto tasks = std::move(tasks_);
  tasks_.clear();
  for (auto& task : tasks) task();
}

Status ShellApp::open_url(std::string url) {
  if (!opener_) return fail("no system opener");
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success as a value above 32; 2, for instance, means the file was not
  // found.
  if (result <= 32) return fail("ShellExecute failed (" + std::to_string(result) + ")");
  return {};
}

// Success means that the dialog's thread started, not that the user has answered. The texts are
// converted beforehand and owned by the thread, so nothing refers to the caller's dialog
// afterwards.
Status ShellApp::show_message_dialog(MessageDialog dialog) {
  if (!dialogs_) return fail("no message dialogs");
  try {
    std::thread([title = wide(dialog.title), text = wide(dialog.message)] {
      message_box(nullptr, title, text);
    }).detach();
  } catch (const std::exception& e) {
    return fail(std::string("dialog thread: ") + e.what());
  }
  return {};
}

void ShellApp::show_about(const AboutMetadata& about) {
  Window* main = window(kMainWindow);
  HWND owner = main ? static_cast<ShellWindow*>(main)->hwnd() : nullptr;
  try {
    std::thread([owner, title = wide(about_dialog_title(about)), text = wide(about_dialog_text(about))] {
      message_box(owner, title, text);
    }).detach();
  } catch (...) {
    // A dialog that cannot start is dropped, as every failure after start-up.
  }
}

void ShellApp::exit(int status) {
  // Kept for a call made before run_event_loop(), which then returns this status without entering
  // its loop.
  if (!exit_status_) exit_status_ = status;
  PostQuitMessage(status);
}

void ShellApp::leave_through_pages() {
  for (auto& w : windows_) {
    if (w->label() == "main" && w->hwnd()) {
      PostMessageW(w->hwnd(), WM_CLOSE, 0, 0);
      return;
    }
  }
  exit(0);
}

void ShellApp::register_single_instance(SecondInstanceHandler handler) {
  second_instance_ = std::move(handler);
}

void ShellApp::register_window_state_store(std::shared_ptr<WindowObserver> store) {
  store_ = std::move(store);
}

void ShellApp::add_menu_event_handler(MenuEventHandler handler) {
  menu_handlers_.push_back(std::move(handler));
}

void ShellApp::deliver_menu_event(const std::string& id) {
  for (auto& handler : menu_handlers_) handler(*this, id);
}

void ShellApp::window_destroyed(ShellWindow&) {
  for (auto& w : windows_) {
    // The window being destroyed must already report a null handle here, or it would count as open
    // and the program would not end.
    if (w->hwnd() != nullptr) return;
  }
  exit(0);
}

Status ShellApp::pump_until(const std::function<bool()>& done, const char* what) {
  // Without a window the timer arrives as a thread message with a null hwnd, so the check below
  // compares the id as well.
  const UINT_PTR timer = SetTimer(nullptr, 0, kCreationTimeoutMs, nullptr);
  Status outcome;
  MSG msg;
  while (!done()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // This loop has consumed the quit message; posting it again lets an outer loop see it and
      // end with the same status.
      PostQuitMessage(static_cast<int>(msg.wParam));
      outcome = fail(std::string("the event loop ended while ") + what);
      break;
    }
    if (got < 0) {
      outcome = fail(std::string("the event loop failed while ") + what);
      break;
    }
    if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) {
      outcome = fail(std::string("WebView2 did not finish ") + what + " in " +
                     std::to_string(kCreationTimeoutMs / 1000) + " seconds");
      break;
    }
    dispatch(msg);
  }
  KillTimer(nullptr, timer);
  return outcome;
}

void ShellApp::dispatch(MSG& msg) {
  // The page's own input passes through here too (see create_controller):
  // the learner's clicks and key presses are told to the window's downloads.
  bool page = false;
  for (auto& w : windows_) page = w->downloads().take_input(msg) || page;
  // Shortcuts while the native window (not the page) has the focus; the page
  // reports its keys through the engine's AcceleratorKeyPressed event.
  if (!page && (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)) {
    KeyChord chord;
    chord.virtual_key = static_cast<std::uint16_t>(msg.wParam);
    chord.ctrl = GetKeyState(VK_CONTROL) < 0;
    chord.alt = GetKeyState(VK_MENU) < 0;
    chord.shift = GetKeyState(VK_SHIFT) < 0;
    if (menus_.accelerator(chord)) return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

Status ShellApp::create_environment() {
  // The loader is looked up beside the program, never on the search path.
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means that the path was cut short.
  if (n == 0 || n >= MAX_PATH) return fail("cannot find the program's folder");
  std::wstring folder(path, n);
  // Keeps the trailing separator: "C:\Apps\kelvor.exe" becomes "C:\Apps\", ready for the DLL name.
  folder.erase(folder.find_last_of(L"\\/") + 1);
  if (!loader_) {
    loader_ = LoadLibraryExW((folder + L"WebView2Loader.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  if (!loader_) return fail("WebView2Loader.dll cannot be loaded");
  auto create = reinterpret_cast<CreateEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) return fail("WebView2Loader.dll has no CreateCoreWebView2EnvironmentWithOptions");

  auto creation = std::make_shared<Creation<ICoreWebView2Environment>>();
  auto handler = make_creation_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, creation);
  // The profile (login, cookies, cache) is the user's: not in the program's
  // folder, which may not be writable and which the uninstaller removes.
  const std::filesystem::path profile = windows::local_data_directory();
  if (profile.empty()) return fail("the local application data folder cannot be found");
  // The engine's own texts (context menu, find, print) in the learners' language.
  auto options = ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(L"ru", L"" KELVOR_WEBVIEW2_TARGET_VERSION));
  HRESULT started = create(nullptr, profile.c_str(), options.get(), handler.get());
  if (FAILED(started)) {
    // A call that fails at once is marked done here, so the wait below ends without relying on the
    // completion handler.
    creation->outcome = started;
    creation->done = true;
  }
  if (Status pumped = pump_until([&] { return creation->done; }, "starting the engine"); !pumped) return pumped;
  const HRESULT outcome = creation->outcome;
  if (FAILED(outcome) || !creation->created) {
    // Selects the text in build() that tells the user to install the runtime.
    runtime_missing_ = outcome == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return fail(describe_failure("WebView2 environment", FAILED(outcome) ? outcome : E_POINTER));
  }
  environment_ = std::move(creation->created);
  return {};
}

Status ShellApp::restart_environment(ICoreWebView2Environment* gone) {
  // Each window of the ended engine asks; the first one's restart serves all.
  if (environment_.get() != gone) return environment_ ? Status{} : fail("no engine");
  environment_ = nullptr;
  return create_environment();
}

Status ShellApp::build() {
  Status built = build_steps();
  if (!built) {
    // A later start must not hand over to an instance that is ending.
    single_instance_.reset();
    // No console: the user would otherwise see only that nothing starts.
    const std::wstring text =
        runtime_missing_ ? std::wstring(kRuntimeMissing)
                         : L"Не удалось запустить Kelvor.\n\n" + wide(built.error().message);
    message_box(nullptr, L"Kelvor", text, MB_ICONERROR);
  }
  return built;
}

Status ShellApp::build_steps() {
  // Success includes S_FALSE, when COM was already initialised on this thread; that too must be
  // balanced by CoUninitialize.
  if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) com_ = true;
  if (second_instance_) {
    single_instance_ = windows::start_single_instance(
        [this](const std::vector<std::string>& args, const std::string& cwd) {
          (*second_instance_)(*this, args, cwd);
        });
  }
  if (store_) store_->initialise();
  if (Status environment = create_environment(); !environment) return environment;
  if (setup_) {
    // Runs last, so the hook can already create windows on the finished environment.
    if (Status set_up = setup_(*this); !set_up) return set_up;
  }
  return {};
}

int ShellApp::run_event_loop() {
  int status = 0;
  if (!exit_status_) {
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) dispatch(msg);
    // The status is the one given to PostQuitMessage, or 1 when GetMessage itself fails.
    status = got == 0 ? static_cast<int>(msg.wParam) : 1;
  } else {
    status = *exit_status_;
  }
  // The store is told while the window objects still exist.
  if (store_) store_->application_exit(*this);
  // The windows go while the loop's last messages can no longer reach them.
  for (auto& w : windows_) w.reset();
  return status;
}

std::unique_ptr<Builder> make_builder() { return std::make_unique<ShellApp>(); }

}  // namespace kelvor::platform::win32
