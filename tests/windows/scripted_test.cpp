// kelvor-desktop.exe end to end under Wine over the scripted engine (a test
// WebView2Loader.dll beside it): what the program asks of the engine, what
// it answers to the events a page raises, and its real window and menu bar.
//
// usage: windows_scripted <path of the program in the scripted engine's folder>
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "kelvor/config.hpp"
#include "scripted.hpp"
#include "platform/win32/single_instance.hpp"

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

  REQUIRE(run_command("crash browser", "browser process ended"));
  REQUIRE(wait_logged("event ProcessFailed browser-process-exited"));
  REQUIRE(wait_logged("environment controller created", 2));
  CHECK_EQ(count_logged("loader CreateCoreWebView2EnvironmentWithOptions"), std::size_t{2});
  CHECK(!logged("environment CreateCoreWebView2Controller dead"));
  // The page it showed, in a web view set up as at start.
  CHECK(wait_logged("webview Navigate https://kelvor.ru/dashboard"));
  CHECK(wait_logged("event NavigationCompleted https://kelvor.ru/dashboard", 2));
  CHECK_EQ(count_logged("webview add_ProcessFailed"), std::size_t{2});
  CHECK(page_of(window) != nullptr);
  CHECK(IsWindowVisible(window));
  // The new engine answers the page as the old one did.
  REQUIRE(run_command("navigation https://example.org/", "event NavigationStarting https://example.org/"));
  CHECK_EQ(last_logged("event NavigationStarting https://example.org/"),
           std::string("event NavigationStarting https://example.org/ cancelled"));
  REQUIRE(close_and_wait(program, window));
  CHECK_EQ(program.exit_status(), 0L);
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

std::wstring downloads_folder() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path)) && path) folder = path;
  CoTaskMemFree(path);
  return folder;
}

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
