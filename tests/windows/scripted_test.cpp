// kelvor-desktop.exe end to end under Wine over the scripted engine (a test
// WebView2Loader.dll beside it): what the program asks of the engine, what
// it answers to the events a page raises, and its real window and menu bar.
//
// usage: windows_scripted <path of the program in the scripted engine's folder>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kelvor/config.hpp"
#include "scripted.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/system.hpp"

namespace {

using namespace kelvor::test::scripted;
using kelvor::test::Program;

TEST_CASE(start_up_navigation_menu_and_zoom) {
  fresh_run();
  kelvor::test::Program program(program_path, engine_dir + L"\\stderr.txt");
  REQUIRE(program.started());
  REQUIRE(wait_logged("settings put_UserAgent"));

  // Start-up: the engine, then the web view set up before its first navigation.
  const std::vector<std::string> log = engine_log();
  REQUIRE(log.size() >= 19);
  // The engine's profile is the user's, in the local application data.
  CHECK(log[0].rfind("loader CreateCoreWebView2EnvironmentWithOptions data=" +
                         kelvor::test::narrow(known_folder(L"LOCALAPPDATA")) + "\\ru.kelvor.desktop", 0) == 0);
  // The engine's own texts in Russian.
  CHECK(log[0].find(" options language=ru version=1") != std::string::npos);
  // Each creation completed from the message loop, after the call that asked for it.
  CHECK_EQ(log[1], std::string("loader environment created"));
  // Made so that the learner's input on the page passes through the program's loop.
  CHECK_EQ(log[2], std::string("environment CreateCoreWebView2ControllerWithOptions window host-input"));
  CHECK_EQ(log[3], std::string("environment controller created"));
  const std::vector<std::string> start(log.begin() + 2, log.end());
  CHECK_EQ(start[2], std::string("controller put_DefaultBackgroundColor 0B0F1AFF"));
  CHECK_EQ(start[3], std::string("settings devtools 0"));
  CHECK_EQ(start[4], std::string("settings context-menus 1"));
  // The shell's own questions, set before the first document loads.
  CHECK_EQ(start[5], std::string("settings default-script-dialogs 0"));
  CHECK_EQ(start[6], std::string("settings builtin-error-page 0"));
  CHECK_EQ(start[7], std::string("settings zoom-control 0"));
  CHECK_EQ(start[8], std::string("settings general-autofill 1"));
  CHECK_EQ(start[9], std::string("settings pinch-zoom 0"));
  CHECK(start[10].rfind("webview AddScriptToExecuteOnDocumentCreated if (window.top === window) {\\n"
                       "window.__KELVOR_START_ORIGIN__ = \"https://kelvor.ru\";\\n", 0) == 0);
  // Every form of the reserved host, from every source (frames of other origins, workers).
  CHECK_EQ(std::vector<std::string>(start.begin() + 11, start.begin() + 15),
           (std::vector<std::string>{
               "webview AddWebResourceRequestedFilterWithRequestSourceKinds http://kelvor.localhost/* 0 FFFFFFFF",
               "webview AddWebResourceRequestedFilterWithRequestSourceKinds http://kelvor.localhost:* 0 FFFFFFFF",
               "webview AddWebResourceRequestedFilterWithRequestSourceKinds https://kelvor.localhost/* 0 FFFFFFFF",
               "webview AddWebResourceRequestedFilterWithRequestSourceKinds https://kelvor.localhost:* 0 FFFFFFFF"}));
  // Every interface the program asked for was served.
  CHECK(!logged("query "));
  CHECK(logged("controller add_AcceleratorKeyPressed"));
  CHECK(logged("webview Navigate http://kelvor.localhost/index.html"));
  // The start page from the bundle, with its headers.
  bool served = false;
  for (const std::string& line : start) {
    if (line.rfind("event WebResourceRequested http://kelvor.localhost/index.html -> 200 ", 0) != 0) continue;
    served = true;
    CHECK(line.find("Content-Type: text/html") != std::string::npos);
    CHECK(line.find("Content-Security-Policy: default-src 'self';") != std::string::npos);
    CHECK(line.find("connect-src https://kelvor.ru") != std::string::npos);
  }
  CHECK(served);
  CHECK(logged("body <!DOCTYPE html>"));
  CHECK(logged("settings put_UserAgent Mozilla/5.0 (Windows NT 10.0; Win64; x64) Scripted/1.0 KelvorDesktop/0.1.0"));

  // The window: shown (no saved state), 1280 x 820 at 96 dpi, title from the page.
  HWND window = main_window(program);
  REQUIRE(window != nullptr);
  CHECK(IsWindowVisible(window));
  RECT client{};
  GetClientRect(window, &client);
  CHECK_EQ(client.right - client.left, 1280L);
  CHECK_EQ(client.bottom - client.top, 820L);
  // A document without a title is named by its address in the engine: the
  // window keeps the product's name.
  CHECK_EQ(window_title(window), std::string("Kelvor"));
  REQUIRE(run_command("title   Kelvor — Главная ", "event DocumentTitleChanged"));
  CHECK_EQ(window_title(window), std::string("Kelvor — Главная"));
  REQUIRE(run_command("title  \t ", "event DocumentTitleChanged"));
  CHECK_EQ(window_title(window), std::string("Kelvor"));
  REQUIRE(run_command("title Kelvor — Главная", "event DocumentTitleChanged"));
  REQUIRE(run_command("title", "event DocumentTitleChanged"));
  CHECK_EQ(window_title(window), std::string("Kelvor"));

  // The navigation table, payment flag included.
  struct Row {
    const char* name;
    const char* url;
    const char* outcome;
  };
  const std::vector<Row> rows{
      {"service page", "https://kelvor.ru/dashboard", "kept"},
      {"www host", "https://www.kelvor.ru/library", "kept"},
      {"foreign page", "https://example.org/", "cancelled"},
      {"mail", "mailto:help@kelvor.ru", "cancelled"},
      {"pdf on the service", "https://kelvor.ru/files/plan.pdf", "cancelled"},
      {"plain http service", "http://kelvor.ru/", "cancelled"},
      {"payment provider", "https://auth.robokassa.ru/Merchant/Index", "kept"},
      {"bank page during payment", "https://bank.example/3ds", "kept"},
      {"back on the service", "https://kelvor.ru/payment/done", "kept"},
      {"bank page after payment", "https://bank.example/3ds", "cancelled"},
      {"about:blank", "about:blank", "cancelled"},
  };
  for (const Row& row : rows) {
    std::printf("    navigation: %s\n", row.name);
    const std::string done = std::string("event NavigationStarting ") + row.url + " ";
    REQUIRE(run_command(std::string("navigation ") + row.url, done));
    CHECK_EQ(last_logged(done), done + row.outcome);
  }

  // A new window is never made: the URL the policy keeps opens in this one.
  REQUIRE(run_command("new-window https://kelvor.ru/plan", "event NewWindowRequested https://kelvor.ru/plan"));
  CHECK(logged("event NewWindowRequested https://kelvor.ru/plan handled"));
  CHECK(logged("webview Navigate https://kelvor.ru/plan"));
  REQUIRE(run_command("new-window https://example.org/x", "event NewWindowRequested https://example.org/x"));
  CHECK(logged("event NewWindowRequested https://example.org/x handled"));
  CHECK(!logged("webview Navigate https://example.org/x"));

  // The menu bar, read back in the program's process, with its Windows-form shortcuts.
  REQUIRE(run_command("menu", "menu end"));
  std::vector<std::string> menu;
  for (const std::string& line : log_from("command menu")) {
    if (line.rfind("menu ", 0) == 0 && line != "menu end") menu.push_back(line.substr(5));
  }
  CHECK_EQ(menu, (std::vector<std::string>{
                     "Правка", "  Отменить", "  Повторить", "  ", "  Вырезать", "  Копировать",
                     "  Вставить", "  Выделить всё",
                     "Вид", "  Назад\tAlt+Left", "  Вперёд\tAlt+Right", "  Обновить\tCtrl+R", "  ",
                     "  Увеличить\tCtrl++", "  Уменьшить\tCtrl+-", "  Обычный размер\tCtrl+0",
                     "  Полноэкранный режим\tF11",
                     "Перейти", "  Главная", "  Мой план", "  Библиотека", "  Тарифы",
                     "Справка", "  Поддержка в Telegram", "  Сайт kelvor.ru",
                     "  Политика конфиденциальности", "  Проверить обновления…", "  О программе Kelvor",
                     "  Выйти из Kelvor"}));

  // Shortcuts pressed while the page has the focus, and the zoom sequence.
  REQUIRE(run_command("key 0xBB ctrl", "event AcceleratorKeyPressed 187"));
  REQUIRE(run_command("key 0x6B ctrl", "event AcceleratorKeyPressed 107"));
  REQUIRE(run_command("key 0xBD ctrl", "event AcceleratorKeyPressed 189"));
  REQUIRE(run_command("key 0x30 ctrl", "event AcceleratorKeyPressed 48"));
  REQUIRE(run_command("key 0x52 ctrl", "event AcceleratorKeyPressed 82"));
  REQUIRE(run_command("key 0x25 alt", "event AcceleratorKeyPressed 37"));
  REQUIRE(run_command("key 0x41", "event AcceleratorKeyPressed 65"));
  std::vector<std::string> zoom;
  for (const std::string& line : engine_log()) {
    if (line.rfind("controller put_ZoomFactor", 0) == 0 || line.rfind("webview Reload", 0) == 0 ||
        line.rfind("webview ExecuteScript", 0) == 0 || line.rfind("event AcceleratorKeyPressed", 0) == 0)
      zoom.push_back(line);
  }
  CHECK_EQ(zoom, (std::vector<std::string>{
                     "controller put_ZoomFactor 1.10", "event AcceleratorKeyPressed 187 handled",
                     "controller put_ZoomFactor 1.20", "event AcceleratorKeyPressed 107 handled",
                     "controller put_ZoomFactor 1.10", "event AcceleratorKeyPressed 189 handled",
                     "controller put_ZoomFactor 1.00", "event AcceleratorKeyPressed 48 handled",
                     "webview Reload", "event AcceleratorKeyPressed 82 handled",
                     "webview ExecuteScript history.back()", "event AcceleratorKeyPressed 37 handled",
                     "event AcceleratorKeyPressed 65 not-handled"}));

  // Closing the window ends the program with 0 and writes the window state.
  PostMessageW(window, WM_CLOSE, 0, 0);
  REQUIRE(program.exited(kWaitMs));
  CHECK_EQ(program.exit_status(), 0L);
  const std::string state = read_all(state_file());
  CHECK(state.find("\"main\": {") != std::string::npos);
  CHECK(state.find("\"width\": 1280") != std::string::npos);
  CHECK(state.find("\"height\": 820") != std::string::npos);
}

// The engine reports every navigation's end, cancelled ones too: only a
// page that loaded counts as loaded (and shows a window saved hidden).
TEST_CASE(cancelled_navigations_are_no_page_loads) {
  fresh_run(true);
  write_state(120, 80, 1000, 640, 120, 80, false, false, false);
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = main_window(program);
  REQUIRE(window != nullptr);
  REQUIRE(wait_logged("event WebResourceRequested http://kelvor.localhost/index.html -> 200"));

  // Refused by the policy, and the start page superseded by a kept page:
  // both end unsuccessfully, and the window stays hidden.
  REQUIRE(run_command("navigation https://example.org/", "event NavigationCompleted https://example.org/"));
  CHECK_EQ(last_logged("event NavigationCompleted https://example.org/"),
           std::string("event NavigationCompleted https://example.org/ cancelled"));
  REQUIRE(run_command("navigation https://kelvor.ru/dashboard",
                      "event NavigationCompleted http://kelvor.localhost/index.html"));
  CHECK_EQ(last_logged("event NavigationCompleted http://kelvor.localhost/index.html"),
           std::string("event NavigationCompleted http://kelvor.localhost/index.html cancelled"));
  Sleep(300);
  CHECK(!IsWindowVisible(window));

  // The page that loads shows it.
  REQUIRE(run_command("complete", "event NavigationCompleted https://kelvor.ru/dashboard"));
  CHECK(wait_until("the window to be shown", [&] { return IsWindowVisible(window) != FALSE; }));
  REQUIRE(close_and_wait(program, window));
  CHECK_EQ(program.exit_status(), 0L);
}

// The system's handler of https addresses, replaced for a test by one that
// writes each address it is given to a file.
class RecordedOpener {
 public:
  explicit RecordedOpener(std::wstring file) : file_(std::move(file)) {
    DeleteFileW(file_.c_str());
    wchar_t old[1024] = {};
    DWORD size = sizeof old;
    if (RegGetValueW(HKEY_CLASSES_ROOT, kKey, nullptr, RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS) {
      old_ = old;
    }
    set(L"C:\\windows\\system32\\cmd.exe /c echo %1>>\"" + file_ + L"\"");
  }
  ~RecordedOpener() { set(old_); }
  std::string opened() const { return read_all(file_); }

 private:
  static constexpr const wchar_t* kKey = L"https\\shell\\open\\command";
  static void set(const std::wstring& command) {
    RegSetKeyValueW(HKEY_CLASSES_ROOT, kKey, nullptr, REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  }
  std::wstring file_;
  std::wstring old_;
};

// A page's script can ask for windows without a click (the engine's popup
// blocker is off): those never reach the system opener, nor the window.
TEST_CASE(script_windows_never_reach_the_opener) {
  fresh_run();
  RecordedOpener opener(engine_dir + L"\\opened.txt");
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);

  REQUIRE(run_command("new-window https://example.org/by-script script",
                      "event NewWindowRequested https://example.org/by-script"));
  CHECK_EQ(last_logged("event NewWindowRequested https://example.org/by-script"),
           std::string("event NewWindowRequested https://example.org/by-script handled"));
  REQUIRE(run_command("new-window https://kelvor.ru/plan script", "event NewWindowRequested https://kelvor.ru/plan"));
  // The user's own click opens the page in the system's browser, as before.
  REQUIRE(run_command("new-window https://example.org/by-click", "event NewWindowRequested https://example.org/by-click"));
  CHECK(wait_until("the opener to get the clicked address",
                   [&] { return opener.opened().find("https://example.org/by-click") != std::string::npos; }));
  Sleep(500);
  CHECK(opener.opened().find("by-script") == std::string::npos);
  CHECK(!logged("webview Navigate https://kelvor.ru/plan"));
  REQUIRE(close_and_wait(program, window));
}

// The local origin is the served form only, and the bundle goes to the
// shell's own pages only: not to a service page's fetch, nor to a frame.
TEST_CASE(local_origin_served_to_the_shells_pages_only) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);

  struct Row {
    const char* name;
    const char* command;
    const char* outcome;  // what the engine logged after the address
  };
  const std::vector<Row> rows{
      {"start page's file", "request /shell.js", "-> 200 "},
      {"https form", "navigation https://kelvor.localhost/index.html", "cancelled"},
      {"other port", "navigation http://kelvor.localhost:8080/", "cancelled"},
      {"served form", "navigation http://kelvor.localhost/index.html", "kept"},
      {"service page", "navigation https://kelvor.ru/dashboard", "kept"},
      {"service page's fetch", "request /shell.js", "-> 403 "},
      {"foreign frame", "request http://kelvor.localhost/index.html document frame https://ads.example", "-> 403 "},
      {"https fetch", "request https://kelvor.localhost/data.json", "-> 403 "},
      {"fetch to another port", "request http://kelvor.localhost:3000/api", "-> 403 "},
  };
  for (const Row& row : rows) {
    std::printf("    %s\n", row.name);
    const std::string command = row.command;
    const bool navigation = command.rfind("navigation ", 0) == 0;
    std::string target = command.substr(command.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    if (target[0] == '/') target = "http://kelvor.localhost" + target;
    const std::string done = navigation ? "event NavigationCompleted " + target
                                        : "event WebResourceRequested " + target + " ";
    REQUIRE(run_command(command, done));
    if (navigation) {
      const std::string started = "event NavigationStarting " + target + " ";
      CHECK_EQ(last_logged(started), started + row.outcome);
    } else {
      const std::string line = last_logged(done);
      CHECK_EQ(line.substr(0, done.size() + std::string(row.outcome).size()), done + row.outcome);
    }
  }
  REQUIRE(close_and_wait(program, window));
}

// A runtime without the filter by source kinds still gets the local origin
// filtered, and the start page from the bundle.
TEST_CASE(older_runtime_falls_back_to_the_plain_filter) {
  fresh_run();
  SetEnvironmentVariableW(L"KELVOR_ENGINE_OLD", L"1");
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  SetEnvironmentVariableW(L"KELVOR_ENGINE_OLD", nullptr);
  REQUIRE(window != nullptr);
  CHECK(logged("webview AddWebResourceRequestedFilter http://kelvor.localhost/* 0"));
  CHECK(!logged("webview AddWebResourceRequestedFilterWithRequestSourceKinds"));
  CHECK(logged("event WebResourceRequested http://kelvor.localhost/index.html -> 200 "));
  REQUIRE(close_and_wait(program, window));
}

// An engine that never finishes creating the web view ends the start-up
// like a missing one: the message, status 101, and no instance left for a
// later start to hand over to. Its late completion harms nothing.
TEST_CASE(stalled_creation_ends_start_up) {
  fresh_run();
  SetEnvironmentVariableW(L"KELVOR_ENGINE_STALL", L"40000");
  Program program(program_path, engine_dir + L"\\stderr.txt");
  SetEnvironmentVariableW(L"KELVOR_ENGINE_STALL", nullptr);
  HWND box = program.wait_for_window(L"#32770", L"Kelvor", 38'000);
  REQUIRE(box != nullptr);
  CHECK(kelvor::test::control_text(box, 0xFFFF).find("Не удалось запустить Kelvor.") != std::string::npos);
  const auto names = kelvor::platform::windows::single_instance_names(kelvor::config::APP_IDENTIFIER);
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, names.mutex.c_str());
  CHECK(mutex == nullptr);
  if (mutex) CloseHandle(mutex);
  CHECK(FindWindowW(names.window_class.c_str(), nullptr) == nullptr);

  // The engine completes at last while the message is up.
  CHECK(wait_logged("environment controller created"));
  Sleep(500);
  CHECK(!program.exited(0));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  REQUIRE(program.exited(kWaitMs));
  CHECK_EQ(program.exit_status(), 101L);
  const std::string err = program.standard_error();
  CHECK(err.rfind("Unable to run Kelvor: ", 0) == 0);
  CHECK(err.find("creating the web view") != std::string::npos);
}

// Minimized, the page is hidden, not sized to nothing, and the engine asked
// to hold little memory, a web view made again meanwhile too; restored, both
// are back. A runtime without the memory level is only hidden.
TEST_CASE(minimized_window_hides_the_page) {
  struct Row {
    const char* name;
    const wchar_t* age;  // KELVOR_ENGINE_OLD
    bool level;
  };
  const Row rows[] = {
      {"current runtime", nullptr, true},
      {"runtime before the memory level", L"2", false},
  };
  const std::string level = "webview put_MemoryUsageTargetLevel";
  for (const Row& row : rows) {
    std::printf("    %s\n", row.name);
    fresh_run();
    SetEnvironmentVariableW(L"KELVOR_ENGINE_OLD", row.age);
    Program program(program_path, engine_dir + L"\\stderr.txt");
    HWND window = start_and_load(program);
    SetEnvironmentVariableW(L"KELVOR_ENGINE_OLD", nullptr);
    REQUIRE(window != nullptr);
    CHECK(!logged(level));
    const std::size_t bounds = count_logged("controller put_Bounds");
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    REQUIRE(wait_logged("controller put_IsVisible 0"));
    CHECK(IsIconic(window));
    CHECK(!logged("controller put_Bounds 0,0 0x0"));
    CHECK_EQ(count_logged("controller put_Bounds"), bounds);
    if (row.level) {
      CHECK_EQ(last_logged(level), level + " 1");
    }
    // Another minimized size (as when the frame changes) asks nothing again.
    SendMessageW(window, WM_SIZE, SIZE_MINIMIZED, 0);
    CHECK_EQ(count_logged("controller put_IsVisible 0"), std::size_t{1});
    CHECK_EQ(count_logged(level), std::size_t{row.level ? 1u : 0u});
    if (row.level) {
      // An engine made again while the window is minimized comes up hidden and low.
      REQUIRE(run_command("crash browser", "browser process ended"));
      REQUIRE(wait_logged("environment controller created", 2));
      CHECK(wait_until("the new page hidden", [&] { return count_logged("controller put_IsVisible 0") == 2; }));
      CHECK_EQ(count_logged("controller put_IsVisible 1"), std::size_t{1});
      CHECK_EQ(count_logged(level), std::size_t{2});
      CHECK_EQ(last_logged(level), level + " 1");
    }

    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    REQUIRE(wait_logged("controller put_IsVisible 1", 2));
    CHECK(wait_until("the page at the window's size", [&] {
      return last_logged("controller put_Bounds") ==
             "controller put_Bounds 0,0 " + std::to_string(client_rect(window).right) + "x" +
                 std::to_string(client_rect(window).bottom);
    }));
    if (row.level) {
      CHECK_EQ(count_logged(level), std::size_t{3});
      CHECK_EQ(last_logged(level), level + " 0");
    } else {
      CHECK(!logged(level));
      CHECK(logged("query webview {6921F954-79B0-437F-A997-C85811897C68} unserved"));
    }
    CHECK(!program.exited(0));
    REQUIRE(close_and_wait(program, window));
  }
}

// The configured dark colour is the web view's until the start page has
// loaded (no white flash); then pages without a background of their own get
// the engine's white, as in a browser.
TEST_CASE(dark_background_until_a_page_not_the_shells) {
  fresh_run(true);
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = main_window(program);
  REQUIRE(window != nullptr);
  REQUIRE(wait_logged("event WebResourceRequested http://kelvor.localhost/index.html -> 200"));
  const std::string background = "controller put_DefaultBackgroundColor ";
  CHECK_EQ(last_logged(background), background + "0B0F1AFF");
  // A refused navigation is no page.
  REQUIRE(run_command("navigation https://example.org/", "event NavigationCompleted https://example.org/"));
  CHECK_EQ(last_logged(background), background + "0B0F1AFF");

  // The shell's own page keeps it; the first other page drops it for good.
  REQUIRE(run_command("complete", "event NavigationCompleted http://kelvor.localhost/index.html"));
  CHECK_EQ(last_logged(background), background + "0B0F1AFF");
  REQUIRE(run_command("navigation https://kelvor.ru/dashboard", "event NavigationStarting https://kelvor.ru/dashboard"));
  CHECK_EQ(last_logged(background), background + "FFFFFFFF");
  REQUIRE(run_command("complete", "event NavigationCompleted https://kelvor.ru/dashboard"));
  REQUIRE(run_command("navigation http://kelvor.localhost/index.html", "event NavigationStarting http://kelvor.localhost/index.html"));
  CHECK_EQ(count_logged(background), std::size_t{2});
  REQUIRE(close_and_wait(program, window));
}

// The shell's question before the page is left, among the program's windows.
HWND leave_question(const Program& program) {
  return program.wait_for_window(L"#32770", L"Покинуть страницу?", kWaitMs);
}

// Clicks the dialog's button of this label.
bool answer(HWND dialog, const wchar_t* label) {
  // The dialog is found as soon as it exists, before its buttons are made.
  HWND button = nullptr;
  wait_until("the question's buttons", [&] {
    button = FindWindowExW(dialog, nullptr, L"Button", label);
    return button != nullptr || !IsWindow(dialog);
  });
  if (!button) {
    std::printf("    no button %s in the question\n", kelvor::test::narrow(label).c_str());
    return false;
  }
  PostMessageW(button, BM_CLICK, 0, 0);
  return true;
}

TEST_CASE(leaving_asks_the_page_first) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("beforeunload", "page beforeunload set"));

  // The close button: the page is asked, with the shell's question; staying keeps the window.
  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND question = leave_question(program);
  REQUIRE(question != nullptr);
  CHECK(!logged("engine dialog beforeunload"));
  CHECK(GetWindow(question, GW_OWNER) == window);
  CHECK(FindWindowExW(question, nullptr, L"Button", L"Покинуть") != nullptr);
  Sleep(700);  // the dialog laid out and painted
  screenshot("leave-question", window);
  REQUIRE(answer(question, L"Остаться"));
  REQUIRE(wait_logged("event ScriptDialogOpening beforeunload stayed"));
  Sleep(500);
  CHECK(!program.exited(0));
  CHECK(IsWindowVisible(window));

  // "Выйти из Kelvor" asks the same; leaving ends the program with the state written.
  REQUIRE(choose("Справка/Выйти из Kelvor"));
  question = leave_question(program);
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Покинуть"));
  REQUIRE(program.exited(kWaitMs));
  CHECK_EQ(program.exit_status(), 0L);
  CHECK(logged("event ScriptDialogOpening beforeunload left"));
  // The leave navigation went no further than its start.
  CHECK(logged("event NavigationStarting about:blank#kelvor-leave cancelled"));
  CHECK(GetFileAttributesW(state_file().c_str()) != INVALID_FILE_ATTRIBUTES);
}

// The program's dialogs on the screen now.
std::vector<HWND> shown_dialogs(const Program& program) {
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == program.id() && IsWindowVisible(w)) found.push_back(w);
  }
  return found;
}

// The one dialog of the program once it is up and laid out; nullptr when none (or more) came.
HWND the_dialog(const Program& program) {
  std::vector<HWND> shown;
  wait_until("a dialog", [&] {
    shown = shown_dialogs(program);
    return !shown.empty() && FindWindowExW(shown.front(), nullptr, L"Button", nullptr) != nullptr;
  });
  Sleep(500);  // a second one would be up by now
  shown = shown_dialogs(program);
  if (shown.size() != 1) std::printf("    %zu dialogs shown\n", shown.size());
  return shown.size() == 1 ? shown.front() : nullptr;
}

// A control's text; asked of the control itself, as it is another process's.
std::string text_of(HWND control) {
  wchar_t text[512] = {};
  SendMessageW(control, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return kelvor::test::narrow(text);
}

// The ways a learner closes a dialog without a button of its own.
enum class Dismiss { Enter, Escape, CloseButton };

void dismiss(HWND dialog, Dismiss how) {
  if (how == Dismiss::CloseButton) {
    PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  // The key goes where the focus is: the field, or a button.
  HWND target = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
  if (!target) target = FindWindowExW(dialog, nullptr, L"Button", nullptr);
  PostMessageW(target ? target : dialog, WM_KEYDOWN, how == Dismiss::Enter ? VK_RETURN : VK_ESCAPE, 0);
}

// A page's prompt asks in Russian over the window, with its text in a field;
// the page gets what the learner typed, or null when the learner cancelled.
TEST_CASE(page_dialogs_answer_what_the_learner_chose) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", "event NavigationCompleted https://kelvor.ru/lesson"));
  struct Row {
    const char* name;
    const char* kind;
    const wchar_t* typed;  // put in the field first, or nothing
    const wchar_t* button;  // clicked, or nothing
    Dismiss how;
    const char* got;  // what the page's script gets back
    std::string message = "Как вас зовут?";
  };
  const std::string long_question =
      "Напишите, пожалуйста, как к вам обращаться на занятиях: имя, отчество или имя и фамилию, как вам "
      "удобнее. Преподаватель увидит это в списке группы и в журнале, а вы сможете поменять это позже.";
  const Row rows[] = {
      {"prompt: typed, Enter", "prompt", L"Анна Петрова", nullptr, Dismiss::Enter, "\"Анна Петрова\""},
      {"prompt: offered text, ОК", "prompt", nullptr, L"ОК", Dismiss::Enter, "\"Гость\""},
      {"prompt: emptied, Enter", "prompt", L"", nullptr, Dismiss::Enter, "\"\""},
      {"prompt: typed, Escape", "prompt", L"Анна", nullptr, Dismiss::Escape, "null"},
      {"prompt: close button", "prompt", nullptr, nullptr, Dismiss::CloseButton, "null"},
      {"prompt: Отмена", "prompt", nullptr, L"Отмена", Dismiss::Enter, "null"},
      {"prompt: a long question", "prompt", nullptr, nullptr, Dismiss::Enter, "\"Гость\"", long_question},
      {"confirm: Escape", "confirm", nullptr, nullptr, Dismiss::Escape, "false"},
      {"alert: Enter", "alert", nullptr, nullptr, Dismiss::Enter, "closed"},
      {"alert: Escape", "alert", nullptr, nullptr, Dismiss::Escape, "closed"},
  };
  bool shot = false;
  for (const Row& row : rows) {
    std::printf("    %s\n", row.name);
    const std::string done = std::string("event ScriptDialogOpening ") + row.kind + " ";
    const std::size_t before = count_logged(done);
    command(std::string("dialog ") + row.kind + " " + row.message + "|Гость");
    HWND dialog = the_dialog(program);
    REQUIRE(dialog != nullptr);
    CHECK(GetWindow(dialog, GW_OWNER) == window);
    CHECK_EQ(window_title(dialog), std::string("kelvor.ru"));
    if (std::string(row.kind) == "prompt") {
      HWND field = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
      REQUIRE(field != nullptr);
      CHECK_EQ(text_of(field), std::string("Гость"));
      HWND text = FindWindowExW(dialog, nullptr, L"Static", nullptr);
      REQUIRE(text != nullptr);
      CHECK_EQ(text_of(text), row.message);
      // The whole question shows above the field, the buttons below it, all inside the dialog.
      const RECT question = window_rect(text), entry = window_rect(field), frame = window_rect(dialog);
      const RECT ok = window_rect(FindWindowExW(dialog, nullptr, L"Button", L"ОК"));
      CHECK(question.bottom <= entry.top && entry.bottom <= ok.top && ok.bottom <= frame.bottom);
      if (row.message == long_question) {
        CHECK(question.bottom - question.top > entry.bottom - entry.top);  // several lines
        Sleep(700);
        screenshot("prompt-dialog-long", window);
      }
      CHECK(FindWindowExW(dialog, nullptr, L"Button", L"ОК") != nullptr);
      CHECK(FindWindowExW(dialog, nullptr, L"Button", L"Отмена") != nullptr);
      if (!shot) {
        Sleep(700);  // laid out and painted
        screenshot("prompt-dialog", window);
        shot = true;
      }
      if (row.typed) SetWindowTextW(field, row.typed);
    }
    if (row.button) {
      REQUIRE(answer(dialog, row.button));
    } else {
      dismiss(dialog, row.how);
    }
    REQUIRE(wait_logged(done, before + 2));  // raised, then answered
    CHECK_EQ(last_logged(done), done + row.got);
    REQUIRE(wait_until("the dialog to close", [&] { return IsWindow(dialog) == FALSE; }));
  }
  CHECK(!logged("engine dialog"));
  REQUIRE(close_and_wait(program, window));
}

// Each of the shell's questions closes with Escape or its close button as
// the safe answer, and a question asked while another is up waits for it.
TEST_CASE(questions_close_safely_one_at_a_time) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", "event NavigationCompleted https://kelvor.ru/lesson"));
  // The page's first download, by the learner's own navigation, is saved; the next waits for the question.
  REQUIRE(run_command("download blob:https://kelvor.ru/5f1c plan.pdf", "event DownloadStarting blob:https://kelvor.ru/5f1c"));
  struct Row {
    const char* name;
    const char* ask;  // the command that asks
    Dismiss how;
    const char* done;  // the line that tells the answer
    const char* outcome;
  };
  const Row rows[] = {
      {"camera, Escape", "permission https://kelvor.ru/ camera", Dismiss::Escape,
       "event PermissionRequested https://kelvor.ru/ camera", " deny saves=0"},
      {"microphone, close button", "permission https://kelvor.ru/ microphone", Dismiss::CloseButton,
       "event PermissionRequested https://kelvor.ru/ microphone", " deny saves=0"},
      {"automatic downloads, Escape", "download blob:https://kelvor.ru/5f1c plan.pdf", Dismiss::Escape,
       "event DownloadStarting blob:https://kelvor.ru/5f1c", " cancelled"},
  };
  for (const Row& row : rows) {
    std::printf("    %s\n", row.name);
    const std::size_t before = count_logged(row.done);
    command(row.ask);
    HWND question = the_dialog(program);
    REQUIRE(question != nullptr);
    CHECK_EQ(count_logged(row.done), before);
    dismiss(question, row.how);
    REQUIRE(wait_logged(row.done, before + 1));
    CHECK_EQ(last_logged(row.done), std::string(row.done) + row.outcome);
    CHECK(wait_until("the question to close", [&] { return IsWindow(question) == FALSE; }));
  }

  // Leaving: Escape stays on the page.
  REQUIRE(run_command("beforeunload", "page beforeunload set"));
  PostMessageW(window, WM_CLOSE, 0, 0);
  HWND question = the_dialog(program);
  REQUIRE(question != nullptr);
  dismiss(question, Dismiss::Escape);
  REQUIRE(wait_logged("event ScriptDialogOpening beforeunload stayed"));
  CHECK(!program.exited(500));

  // One asked while another is up waits until the first is answered.
  command("permission https://kelvor.ru/ camera");
  question = the_dialog(program);
  REQUIRE(question != nullptr);
  REQUIRE(run_command("permission https://kelvor.ru/ microphone", "command permission https://kelvor.ru/ microphone"));
  CHECK(the_dialog(program) == question);
  REQUIRE(answer(question, L"Разрешить"));
  REQUIRE(wait_until("the first to close", [&] { return IsWindow(question) == FALSE; }));
  question = the_dialog(program);
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Запретить"));
  REQUIRE(wait_logged("event PermissionRequested https://kelvor.ru/ microphone", 2));
  CHECK_EQ(last_logged("event PermissionRequested https://kelvor.ru/ camera"),
           std::string("event PermissionRequested https://kelvor.ru/ camera allow saves=0"));
  CHECK_EQ(last_logged("event PermissionRequested https://kelvor.ru/ microphone"),
           std::string("event PermissionRequested https://kelvor.ru/ microphone deny saves=0"));
  CHECK(shown_dialogs(program).empty() ||
        wait_until("no question left", [&] { return shown_dialogs(program).empty(); }));
  REQUIRE(choose("Справка/Выйти из Kelvor"));
  question = the_dialog(program);
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Покинуть"));
  REQUIRE(program.exited(kWaitMs));
}

TEST_CASE(hung_page_cannot_hold_the_window) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("hang", "page hung"));
  PostMessageW(window, WM_CLOSE, 0, 0);
  REQUIRE(wait_logged("page hung: navigation to about:blank#kelvor-leave waits"));
  CHECK(program.exited(kWaitMs));
  CHECK_EQ(program.exit_status(), 0L);
  CHECK(GetFileAttributesW(state_file().c_str()) != INVALID_FILE_ATTRIBUTES);
}

// A page's process that ends is loaded again once; a second end within a
// minute shows the shell's notice. The engine's own end brings a new engine
// into the same window, at the same page.
TEST_CASE(crashes_never_leave_a_dead_window) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/dashboard", "event NavigationCompleted https://kelvor.ru/dashboard"));

  REQUIRE(run_command("crash renderer", "event ProcessFailed render-process-exited"));
  CHECK(wait_logged("webview Reload"));
  CHECK(!logged("webview NavigateToString"));
  REQUIRE(run_command("crash renderer", "event ProcessFailed render-process-exited"));
  REQUIRE(wait_logged("webview NavigateToString"));
  CHECK_EQ(count_logged("webview Reload"), std::size_t{1});
  CHECK(last_logged("webview NavigateToString").find("<html") != std::string::npos);
  // The notice is the shell's document: not judged (and refused) as a page.
  CHECK(wait_logged("event NavigationStarting about:blank kept"));

  const std::size_t subscribed = count_logged("webview add_ProcessFailed");
  REQUIRE(run_command("crash browser", "browser process ended"));
  REQUIRE(wait_logged("event ProcessFailed browser-process-exited"));
  REQUIRE(wait_logged("environment controller created", 2));
  CHECK_EQ(count_logged("loader CreateCoreWebView2EnvironmentWithOptions"), std::size_t{2});
  CHECK(!logged("environment CreateCoreWebView2Controller dead"));
  // The page it showed, in a web view set up as at start.
  CHECK(wait_logged("webview Navigate https://kelvor.ru/dashboard"));
  CHECK(wait_logged("event NavigationCompleted https://kelvor.ru/dashboard", 2));
  CHECK_EQ(count_logged("webview add_ProcessFailed"), 2 * subscribed);
  CHECK(page_of(window) != nullptr);
  CHECK(IsWindowVisible(window));
  // The new engine answers the page as the old one did.
  REQUIRE(run_command("navigation https://example.org/", "event NavigationStarting https://example.org/"));
  CHECK_EQ(last_logged("event NavigationStarting https://example.org/"),
           std::string("event NavigationStarting https://example.org/ cancelled"));
  REQUIRE(close_and_wait(program, window));
  CHECK_EQ(program.exit_status(), 0L);
}

// The set-up of the n-th web view (1 the first): the engine's log from its
// controller's creation up to its first navigation.
std::vector<std::string> web_view_set_up(std::size_t n) {
  std::vector<std::string> out;
  std::size_t seen = 0;
  for (const std::string& line : engine_log()) {
    if (line == "environment controller created") ++seen;
    if (seen != n) continue;
    if (line.rfind("webview Navigate ", 0) == 0) break;
    out.push_back(line);
  }
  return out;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A web view made again after the engine's browser process ended is the
// first one again before it shows anything: the same settings, scripts and
// filters, the user agent with the shell's token, the learner's zoom, the
// background of the page it shows, in an engine of the same language.
TEST_CASE(recreated_web_view_is_set_up_as_the_first) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/dashboard", "event NavigationCompleted https://kelvor.ru/dashboard"));
  REQUIRE(run_command("key 0xBB ctrl", "event AcceleratorKeyPressed 187"));
  const std::string agent = last_logged("settings put_UserAgent ");
  REQUIRE(agent.find("Kelvor") != std::string::npos);
  REQUIRE(last_logged("controller put_ZoomFactor") == "controller put_ZoomFactor 1.10");

  REQUIRE(run_command("crash browser", "browser process ended"));
  REQUIRE(wait_logged("environment controller created", 2));
  REQUIRE(wait_logged("webview Navigate https://kelvor.ru/dashboard"));
  const std::vector<std::string> first = web_view_set_up(1), again = web_view_set_up(2);
  for (const std::string& line : first) {
    if (line.rfind("controller put_DefaultBackgroundColor", 0) == 0 || line.rfind("controller put_Bounds", 0) == 0) continue;
    if (!has(again, line)) std::printf("    not made again: %s\n", line.c_str());
    CHECK(has(again, line));
  }
  struct Row {
    const char* what;
    std::string line;
  };
  const Row kept[] = {
      {"the user agent with the token", agent},
      {"the learner's zoom", "controller put_ZoomFactor 1.10"},
      {"the engine's background under a service page", "controller put_DefaultBackgroundColor FFFFFFFF"},
  };
  for (const Row& row : kept) {
    if (!has(again, row.line)) std::printf("    before the first navigation, no %s (%s)\n", row.what, row.line.c_str());
    CHECK(has(again, row.line));
  }
  CHECK(!has(again, "controller put_DefaultBackgroundColor 0B0F1AFF"));
  // The new engine's texts are Russian too.
  CHECK_EQ(count_logged("loader CreateCoreWebView2EnvironmentWithOptions"), std::size_t{2});
  CHECK(last_logged("loader CreateCoreWebView2EnvironmentWithOptions").find(" options language=ru ") != std::string::npos);
  // Nothing was asked of the dead web view.
  CHECK(!logged("controller put_ZoomFactor refused") && !logged("settings put_UserAgent refused"));
  REQUIRE(close_and_wait(program, window));
}

// Reloading asks for the page again, as a navigation of its own: the start
// page comes from the bundle again, and a page whose process ended comes back.
// Closed, the web view is asked nothing more.
TEST_CASE(reload_shows_the_page_again) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  const std::string start = "event NavigationCompleted http://kelvor.localhost/index.html";
  const std::string served = "event WebResourceRequested http://kelvor.localhost/index.html -> 200";
  REQUIRE(run_command("key 0x52 ctrl", "event AcceleratorKeyPressed 82"));
  CHECK(wait_logged(start, 2));
  CHECK_EQ(count_logged(served), std::size_t{2});
  CHECK_EQ(last_logged(start), start);  // completed, not cancelled

  const std::string lesson = "event NavigationCompleted https://kelvor.ru/lesson";
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", lesson));
  REQUIRE(run_command("crash renderer", "event ProcessFailed render-process-exited"));
  CHECK(wait_logged(lesson, 2));
  CHECK_EQ(last_logged(lesson), lesson);
  CHECK_EQ(last_logged("event NavigationStarting https://kelvor.ru/lesson"),
           std::string("event NavigationStarting https://kelvor.ru/lesson kept"));
  REQUIRE(close_and_wait(program, window));
  CHECK_EQ(count_logged("controller Close"), std::size_t{1});
  for (const std::string& line : engine_log()) {
    if (line.find("refused: closed") != std::string::npos) std::printf("    asked of the closed web view: %s\n", line.c_str());
    CHECK(line.find("refused: closed") == std::string::npos);
  }
}

// A kept page that fails to load shows the shell's notice in its place; the
// shell's own cancellations show nothing; a bad certificate is never passed.
TEST_CASE(failed_loads_show_the_shells_notice) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  const std::string notice = "webview NavigateToString ";

  // COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED
  REQUIRE(run_command("fail https://kelvor.ru/plan 13", "event NavigationCompleted https://kelvor.ru/plan"));
  REQUIRE(wait_logged(notice));
  std::string page = last_logged(notice);
  CHECK(page.find("Не удалось найти сервер kelvor.ru") != std::string::npos);
  CHECK(page.find("Повторить") != std::string::npos);
  CHECK(page.find("data-href=\"https://kelvor.ru/plan\"") != std::string::npos);
  CHECK(!logged("engine error page"));
  // The notice is the shell's document, not a page the policy refuses.
  CHECK(wait_logged("event NavigationStarting about:blank kept"));

  // Refused by the policy: cancelled, and no notice.
  REQUIRE(run_command("navigation https://example.org/", "event NavigationCompleted https://example.org/"));
  Sleep(300);
  CHECK_EQ(count_logged(notice), std::size_t{1});

  REQUIRE(run_command("certificate https://kelvor.ru/pay", "event ServerCertificateErrorDetected"));
  CHECK_EQ(last_logged("event ServerCertificateErrorDetected"),
           std::string("event ServerCertificateErrorDetected https://kelvor.ru/pay cancel"));
  REQUIRE(wait_logged(notice, 2));
  CHECK(last_logged(notice).find("Небезопасное подключение") != std::string::npos);
  REQUIRE(close_and_wait(program, window));
}

std::wstring downloads_folder();

// The engine reports a load as failed also when the server answered with a
// page of its own, and when a click became a download: the learner sees the
// service's page, or the page stays, and only a real failure gets the notice.
TEST_CASE(failed_loads_judged_as_the_engine_reports_them) {
  fresh_run();
  const std::wstring folder = downloads_folder();
  CreateDirectoryW(folder.c_str(), nullptr);
  DeleteFileW((folder + L"\\homework.docx").c_str());
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  const std::string notice = "webview NavigateToString ";
  struct Row {
    const char* name;
    const char* command;
    const char* done;  // the log line that ends it
  };
  const std::vector<Row> rows{
      {"service's 404 page", "http https://kelvor.ru/missing 404", "event NavigationCompleted https://kelvor.ru/missing http 404"},
      {"service's 500 page", "http https://kelvor.ru/broken 500", "event NavigationCompleted https://kelvor.ru/broken http 500"},
      {"click that became a download", "download-click https://kelvor.ru/files/homework.docx homework.docx",
       "event DownloadStarting https://kelvor.ru/files/homework.docx saved"},
  };
  for (const Row& row : rows) {
    std::printf("    %s\n", row.name);
    REQUIRE(run_command(row.command, row.done));
    Sleep(1'500);  // longer than the program waits for a download to be told
    CHECK(!logged(notice));
    if (std::string(row.name) == "service's 404 page") screenshot("service-404", window);
  }
  CHECK(GetFileAttributesW((folder + L"\\homework.docx").c_str()) != INVALID_FILE_ATTRIBUTES);
  // An aborted load that no download explains is a failure of the network.
  REQUIRE(run_command("fail https://kelvor.ru/plan 9", "event NavigationCompleted https://kelvor.ru/plan failed 9"));
  REQUIRE(wait_logged(notice));
  CHECK(last_logged(notice).find("ошибки сети") != std::string::npos);
  REQUIRE(close_and_wait(program, window));
}

// A page's window.stop() before its load was whole ends the navigation as
// aborted, with the server's answer: the page stays as far as it came.
TEST_CASE(page_that_stops_its_own_load_keeps_it) {
  fresh_run(true);
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = main_window(program);
  REQUIRE(window != nullptr);
  REQUIRE(wait_logged("event WebResourceRequested http://kelvor.localhost/index.html -> 200"));
  REQUIRE(run_command("complete", "event NavigationCompleted http://kelvor.localhost/index.html"));
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", "event DocumentTitleChanged https://kelvor.ru/lesson"));
  REQUIRE(run_command("stop", "event NavigationCompleted https://kelvor.ru/lesson failed 9"));
  Sleep(1'500);  // longer than the program waits for a download to be told
  CHECK(!logged("webview NavigateToString"));
  REQUIRE(close_and_wait(program, window));
}

HWND hang_question(const Program& program) {
  return program.wait_for_window(L"#32770", L"Страница не отвечает", kWaitMs);
}

// The engine says RENDER_PROCESS_UNRESPONSIVE again every few seconds while
// the page hangs: the learner is asked once, after a few seconds; a page that
// answers again takes the question back; "Перезагрузить" ends the hung
// process and loads the page anew, and that is no crash.
TEST_CASE(hung_page_is_asked_about_once) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", "event NavigationCompleted https://kelvor.ru/lesson"));

  // A short stall asks nothing.
  REQUIRE(run_command("unresponsive", "page unresponsive"));
  REQUIRE(run_command("recover", "page answers again"));
  Sleep(7'000);
  CHECK(FindWindowW(L"#32770", L"Страница не отвечает") == nullptr);

  // "Подождать": the page stays, and the reports that go on ask nothing more.
  const std::size_t reports = count_logged("event ProcessFailed render-process-unresponsive");
  REQUIRE(run_command("unresponsive", "page unresponsive"));
  HWND question = hang_question(program);
  REQUIRE(question != nullptr);
  CHECK(count_logged("event ProcessFailed render-process-unresponsive") >= reports + 2);
  CHECK(GetWindow(question, GW_OWNER) == window);
  Sleep(700);  // the dialog laid out and painted
  screenshot("hang-question", window);
  REQUIRE(answer(question, L"Подождать"));
  REQUIRE(wait_until("the question to close", [&] { return IsWindow(question) == FALSE; }));
  const std::size_t asked = count_logged("event ProcessFailed render-process-unresponsive");
  REQUIRE(wait_logged("event ProcessFailed render-process-unresponsive", asked + 2));
  CHECK(FindWindowW(L"#32770", L"Страница не отвечает") == nullptr);
  CHECK(!logged("webview Reload"));
  REQUIRE(run_command("recover", "page answers again"));

  // A page that answers again while it is asked takes the question back.
  REQUIRE(run_command("unresponsive", "page unresponsive"));
  question = hang_question(program);
  REQUIRE(question != nullptr);
  REQUIRE(run_command("recover", "page answers again"));
  CHECK(wait_until("the question to go by itself", [&] { return IsWindow(question) == FALSE; }));
  CHECK(!logged("webview Reload"));

  // "Перезагрузить": the hung render process is ended, then the page loads again.
  REQUIRE(run_command("unresponsive", "page unresponsive"));
  question = hang_question(program);
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Перезагрузить"));
  REQUIRE(wait_logged("render process ended from outside"));
  REQUIRE(wait_logged("webview Reload"));
  Sleep(500);
  CHECK_EQ(count_logged("webview Reload"), std::size_t{1});
  CHECK(!logged("webview NavigateToString"));  // no crash notice
  // A real crash afterwards is the first one: it reloads too.
  REQUIRE(run_command("crash renderer", "event ProcessFailed render-process-exited"));
  CHECK(wait_logged("webview Reload", 2));
  CHECK(!logged("webview NavigateToString"));
  REQUIRE(close_and_wait(program, window));
  CHECK_EQ(program.exit_status(), 0L);
}

// A frame's, the GPU's and a utility process's end leave the page as it was:
// the engine makes them again by itself, and the program does nothing.
TEST_CASE(helper_process_failures_leave_the_page) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", "event NavigationCompleted https://kelvor.ru/lesson"));
  REQUIRE(run_command("beforeunload", "page beforeunload set"));
  for (const char* kind : {"frame", "gpu", "utility"}) {
    std::printf("    %s\n", kind);
    const std::string done = std::string("event ProcessFailed ") + kind;
    REQUIRE(run_command(std::string("crash ") + kind, done));
  }
  Sleep(500);
  CHECK(!logged("webview Reload"));
  CHECK(!logged("webview NavigateToString"));
  CHECK_EQ(count_logged("loader CreateCoreWebView2EnvironmentWithOptions"), std::size_t{1});
  // The page and its handlers are still there: leaving still asks it.
  PostMessageW(window, WM_CLOSE, 0, 0);
  REQUIRE(wait_logged("event ScriptDialogOpening beforeunload raised"));
  HWND question = leave_question(program);
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Покинуть"));
  REQUIRE(program.exited(kWaitMs));
}

// The core's verdicts by the asking frame's origin; only the service's grants
// are saved in the profile; the camera and microphone are asked in Russian.
TEST_CASE(permissions_get_the_shells_verdicts) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("navigation https://kelvor.ru/lesson", "event NavigationCompleted https://kelvor.ru/lesson"));
  struct Row {
    const char* name;
    const char* ask;
    const char* outcome;
  };
  const std::vector<Row> rows{
      {"service notifications", "https://kelvor.ru/ notifications", "allow saves=1"},
      {"foreign frame's camera", "https://video.example/ camera", "deny saves=0"},
      {"payment host's camera", "https://auth.robokassa.ru/ camera", "deny saves=0"},
      {"foreign notifications", "https://video.example/ notifications", "deny saves=0"},
      {"service location", "https://kelvor.ru/ geolocation", "deny saves=0"},
  };
  for (const Row& row : rows) {
    std::printf("    permission: %s\n", row.name);
    const std::string done = std::string("event PermissionRequested ") + row.ask + " ";
    REQUIRE(run_command(std::string("permission ") + row.ask, done));
    CHECK_EQ(last_logged(done), done + row.outcome);
  }

  // The camera: the shell's question, naming the site; the request waits for it.
  command("permission https://kelvor.ru/ camera");
  HWND question = program.wait_for_window(L"#32770", L"Доступ к устройствам", kWaitMs);
  REQUIRE(question != nullptr);
  CHECK(!logged("event PermissionRequested https://kelvor.ru/ camera"));
  Sleep(700);  // the dialog laid out and painted
  screenshot("camera-question", window);
  REQUIRE(answer(question, L"Разрешить"));
  REQUIRE(wait_logged("event PermissionRequested https://kelvor.ru/ camera"));
  REQUIRE(wait_until("the question to close", [&] { return IsWindow(question) == FALSE; }));
  CHECK_EQ(last_logged("event PermissionRequested https://kelvor.ru/ camera"),
           std::string("event PermissionRequested https://kelvor.ru/ camera allow saves=0"));
  command("permission https://kelvor.ru/ microphone");
  question = program.wait_for_window(L"#32770", L"Доступ к устройствам", kWaitMs);
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Запретить"));
  REQUIRE(wait_logged("event PermissionRequested https://kelvor.ru/ microphone"));
  CHECK_EQ(last_logged("event PermissionRequested https://kelvor.ru/ microphone"),
           std::string("event PermissionRequested https://kelvor.ru/ microphone deny saves=0"));
  REQUIRE(close_and_wait(program, window));
}

std::wstring downloads_folder() { return kelvor::platform::windows::downloads_directory().wstring(); }

// Every download is judged by the policy; a kept one lands in Downloads under
// a name of its own, never over a file that is there.
TEST_CASE(downloads_are_judged_and_never_overwrite) {
  fresh_run();
  const std::wstring folder = downloads_folder();
  REQUIRE(!folder.empty());
  CreateDirectoryW(folder.c_str(), nullptr);
  for (const wchar_t* name : {L"\\plan.pdf", L"\\plan (1).pdf", L"\\plan(1).pdf", L"\\tool.exe"}) {
    DeleteFileW((folder + name).c_str());
  }
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);

  // Refused by the policy: cancelled, nothing written.
  REQUIRE(run_command("download https://example.org/tool.exe tool.exe", "event DownloadStarting https://example.org/tool.exe"));
  CHECK_EQ(last_logged("event DownloadStarting https://example.org/tool.exe"),
           std::string("event DownloadStarting https://example.org/tool.exe cancelled"));
  CHECK(GetFileAttributesW((folder + L"\\tool.exe").c_str()) == INVALID_FILE_ATTRIBUTES);

  // A file the service's page made (a blob of the service's origin).
  const std::string done = "event DownloadStarting blob:https://kelvor.ru/5f1c";
  REQUIRE(run_command("download blob:https://kelvor.ru/5f1c plan.pdf", done));
  CHECK_EQ(last_logged(done), done + " saved " + kelvor::test::narrow(folder) + "\\plan.pdf engine-ui");
  const std::string first = last_logged(done);
  // A second download the page starts by itself waits for the learner's consent.
  command("download blob:https://kelvor.ru/5f1c plan.pdf");
  HWND question = program.wait_for_window(L"#32770", L"Загрузка файлов", kWaitMs);
  REQUIRE(question != nullptr);
  CHECK_EQ(last_logged(done), first);
  REQUIRE(answer(question, L"Разрешить"));
  REQUIRE(wait_until("the second download", [&] { return last_logged(done) != first; }));
  const std::string second = last_logged(done);
  CHECK(second.rfind(done + " saved " + kelvor::test::narrow(folder) + "\\plan", 0) == 0);
  CHECK(second.find("\\plan.pdf engine-ui") == std::string::npos);
  std::printf("    second: %s\n", second.c_str());
  REQUIRE(close_and_wait(program, window));
}

// The learner's click or key press on the page makes the next download the
// learner's, however the page starts it (here by itself, as after a fetch of
// the link); only a download with no input since the one before asks, and a
// «Запретить» lasts until the next input.
TEST_CASE(downloads_after_the_learners_input_are_the_learners) {
  fresh_run();
  const std::wstring folder = downloads_folder();
  REQUIRE(!folder.empty());
  CreateDirectoryW(folder.c_str(), nullptr);
  const char* names[] = {"input-a.txt", "input-b.txt", "input-c.txt", "input-d.txt", "input-e.txt"};
  for (const char* name : names) DeleteFileW((folder + L"\\" + std::wstring(name, name + std::strlen(name))).c_str());
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  const auto download = [&](const char* name) {
    const std::string uri = std::string("https://kelvor.ru/files/") + name;
    command("download " + uri + " " + name);
    return "event DownloadStarting " + uri;
  };
  const auto saved = [&](const char* name) {
    const std::string done = download(name);
    return wait_logged(done) && last_logged(done).find(std::string(" saved ") + kelvor::test::narrow(folder) + "\\" +
                                                       name) != std::string::npos;
  };
  const auto asked = [&] { return program.wait_for_window(L"#32770", L"Загрузка файлов", 1500); };

  REQUIRE(run_command("input click", "page click"));
  CHECK(saved("input-a.txt"));
  REQUIRE(run_command("input click", "page click"));
  CHECK(saved("input-b.txt"));
  CHECK(asked() == nullptr);
  // No input since the last one: asked, and «Запретить» drops it.
  const std::string refused = download("input-c.txt");
  HWND question = asked();
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Запретить"));
  REQUIRE(wait_logged(refused));
  CHECK_EQ(last_logged(refused), refused + " cancelled");
  REQUIRE(wait_until("the question to close", [&] { return IsWindow(question) == FALSE; }));
  // A key press on the page: the next one is the learner's again, and the one after it asks again.
  REQUIRE(run_command("input key 0x0D", "page key 13"));
  CHECK(saved("input-d.txt"));
  const std::string again = download("input-e.txt");
  question = asked();
  REQUIRE(question != nullptr);
  REQUIRE(answer(question, L"Разрешить"));
  REQUIRE(wait_logged(again));
  CHECK(last_logged(again).find(" saved ") != std::string::npos);
  REQUIRE(close_and_wait(program, window));
}

// A page's fullscreen covers the monitor without caption and menu, gives the
// exact rectangle back, and is never saved as the window's.
TEST_CASE(page_fullscreen_covers_the_monitor_and_is_never_saved) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  const RECT before = window_rect(window);

  REQUIRE(run_command("fullscreen on", "event ContainsFullScreenElementChanged on"));
  REQUIRE(wait_rect(window, primary_monitor(), "the page's fullscreen"));
  CHECK(GetMenu(window) == nullptr);
  CHECK((GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == 0);
  CHECK(same_rect(client_rect(window), RECT{0, 0, primary_monitor().right, primary_monitor().bottom}));
  REQUIRE(run_command("fullscreen off", "event ContainsFullScreenElementChanged off"));
  REQUIRE(wait_rect(window, before, "the window after the page's fullscreen"));
  CHECK(GetMenu(window) != nullptr);
  CHECK((GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION);

  // Closed during it: the window is saved as it was before.
  const RECT client = client_rect(window);
  REQUIRE(run_command("fullscreen on", "event ContainsFullScreenElementChanged on"));
  REQUIRE(wait_rect(window, primary_monitor(), "the page's fullscreen"));
  REQUIRE(close_and_wait(program, window));
  const std::string state = read_all(state_file());
  CHECK(state.find("\"fullscreen\": false") != std::string::npos);
  CHECK(state.find("\"width\": " + std::to_string(client.right)) != std::string::npos);
  CHECK(state.find("\"x\": " + std::to_string(before.left)) != std::string::npos);
  if (state.find("\"fullscreen\": false") == std::string::npos) std::printf("    state: %s\n", state.c_str());
}

TEST_CASE(second_start_hands_over) {
  fresh_run();
  kelvor::test::Program first(program_path, engine_dir + L"\\stderr-1.txt");
  HWND window = main_window(first);
  REQUIRE(window != nullptr);
  REQUIRE(wait_logged("event NavigationCompleted"));

  // A second start hands over to the running one and ends with 0, windowless;
  // the first window comes forward, out of the taskbar.
  PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  REQUIRE(wait_until("the window to be minimized", [&] { return IsIconic(window) != FALSE; }));
  kelvor::test::Program second(program_path, engine_dir + L"\\stderr-2.txt");
  REQUIRE(second.exited(kWaitMs));
  CHECK_EQ(second.exit_status(), 0L);
  CHECK(!first.exited(0));
  CHECK(wait_until("the first window to come back", [&] { return IsIconic(window) == FALSE; }));
  CHECK(IsWindowVisible(window));
  CHECK_EQ(count_logged("loader CreateCoreWebView2EnvironmentWithOptions"), std::size_t{1});

  REQUIRE(close_and_wait(first, window));
  CHECK_EQ(first.exit_status(), 0L);
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_with_program_argument(argc, argv, program_path); }
