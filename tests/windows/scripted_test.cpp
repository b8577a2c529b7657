// kelvor-desktop.exe end to end under Wine over the scripted engine (a test
// WebView2Loader.dll beside it): what the program asks of the engine, what
// it answers to the events a page raises, and its real window and menu bar.
//
// usage: windows_scripted <path of the program in the scripted engine's folder>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "program.hpp"

namespace {

std::wstring program_path;
std::wstring engine_dir;  // KELVOR_ENGINE_DIR of the run

constexpr DWORD kWaitMs = 60'000;

std::string read_all(const std::wstring& file) {
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> engine_log() {
  std::vector<std::string> lines;
  std::istringstream in(read_all(engine_dir + L"\\engine.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t count_logged(const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& line : engine_log()) n += line.rfind(prefix, 0) == 0;
  return n;
}

bool logged(const std::string& prefix) { return count_logged(prefix) > 0; }

// Waits until `count` log lines start with prefix; false after kWaitMs.
bool wait_logged(const std::string& prefix, std::size_t count = 1) {
  const DWORD start = GetTickCount();
  while (count_logged(prefix) < count) {
    if (GetTickCount() - start > kWaitMs) {
      std::printf("    waited %lu ms for engine log line \"%s\"\n", kWaitMs, prefix.c_str());
      return false;
    }
    Sleep(50);
  }
  return true;
}

// The log lines from the first that starts with `from` on.
std::vector<std::string> log_from(const std::string& from) {
  std::vector<std::string> all = engine_log(), out;
  bool on = false;
  for (const std::string& line : all) {
    on = on || line.rfind(from, 0) == 0;
    if (on) out.push_back(line);
  }
  return out;
}

void command(const std::string& line) {
  std::ofstream out(std::filesystem::path(engine_dir + L"\\commands.txt"), std::ios::binary | std::ios::app);
  out << line << '\n';
}

// Sends one command and waits for one more line that says the engine ran it.
bool run_command(const std::string& line, const std::string& done_prefix) {
  const std::size_t before = count_logged(done_prefix);
  command(line);
  return wait_logged(done_prefix, before + 1);
}

// The last log line that starts with prefix.
std::string last_logged(const std::string& prefix) {
  std::string last;
  for (const std::string& line : engine_log()) {
    if (line.rfind(prefix, 0) == 0) last = line;
  }
  return last;
}

std::string window_title(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return kelvor::test::narrow(text);
}

void fresh_engine_dir() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  engine_dir = std::wstring(temp) + L"kelvor-engine-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(engine_dir.c_str(), nullptr);
  DeleteFileW((engine_dir + L"\\engine.log").c_str());
  DeleteFileW((engine_dir + L"\\commands.txt").c_str());
  SetEnvironmentVariableW(L"KELVOR_ENGINE_DIR", engine_dir.c_str());
}

std::wstring state_file() {
  wchar_t appdata[MAX_PATH] = {};
  GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
  return std::wstring(appdata) + L"\\ru.kelvor.desktop\\.window-state.json";
}

HWND main_window(const kelvor::test::Program& program) {
  return program.wait_for_window(L"KelvorWindow", nullptr, kWaitMs);
}

TEST_CASE(start_up_navigation_menu_and_zoom) {
  fresh_engine_dir();
  DeleteFileW(state_file().c_str());
  kelvor::test::Program program(program_path, engine_dir + L"\\stderr.txt");
  REQUIRE(program.started());
  REQUIRE(wait_logged("settings put_UserAgent"));

  // Start-up: the engine, then the web view set up before its first navigation.
  const std::vector<std::string> start = engine_log();
  REQUIRE(start.size() >= 17);
  CHECK_EQ(start[0], std::string("loader CreateCoreWebView2EnvironmentWithOptions"));
  CHECK_EQ(start[1], std::string("environment CreateCoreWebView2Controller window"));
  CHECK_EQ(start[2], std::string("controller put_DefaultBackgroundColor 0B0F1AFF"));
  CHECK_EQ(start[3], std::string("settings devtools 0"));
  CHECK_EQ(start[4], std::string("settings context-menus 1"));
  CHECK_EQ(start[5], std::string("settings zoom-control 0"));
  CHECK(start[6].rfind("webview AddScriptToExecuteOnDocumentCreated if (window.top === window) {\\n"
                       "window.__KELVOR_START_ORIGIN__ = \"https://kelvor.ru\";\\n", 0) == 0);
  CHECK_EQ(start[7], std::string("webview AddWebResourceRequestedFilter http://kelvor.localhost/* 0"));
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
  REQUIRE(run_command("title   Kelvor — Главная ", "event DocumentTitleChanged"));
  CHECK_EQ(window_title(window), std::string("  Kelvor — Главная "));
  REQUIRE(run_command("title  \t ", "event DocumentTitleChanged"));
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

TEST_CASE(window_state_written_and_second_start) {
  fresh_engine_dir();
  DeleteFileW(state_file().c_str());
  RECT outer{}, client{};
  {
    kelvor::test::Program first(program_path, engine_dir + L"\\stderr-1.txt");
    HWND window = main_window(first);
    REQUIRE(window != nullptr);
    REQUIRE(wait_logged("event NavigationCompleted"));
    // The user moves and resizes the window.
    SetWindowPos(window, nullptr, 100, 80, 1100, 760, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    PostMessageW(window, WM_CLOSE, 0, 0);
    REQUIRE(first.exited(kWaitMs));
    CHECK_EQ(first.exit_status(), 0L);
  }
  const std::string state = read_all(state_file());
  CHECK(state.find("\"x\": " + std::to_string(outer.left) + ",") != std::string::npos);
  CHECK(state.find("\"width\": " + std::to_string(client.right) + ",") != std::string::npos);

  // Placing the window again from this record on the next start is not
  // checked here yet: under Wine's X11 driver without a window manager the
  // window ends up where it was first created (see the README's notes).
  kelvor::test::Program again(program_path, engine_dir + L"\\stderr-2.txt");
  HWND window = main_window(again);
  REQUIRE(window != nullptr);
  REQUIRE(wait_logged("event NavigationCompleted", 2));
  CHECK(IsWindowVisible(window));

  // A second start hands over to the running one and ends with 0, windowless.
  kelvor::test::Program second(program_path, engine_dir + L"\\stderr-3.txt");
  REQUIRE(second.exited(kWaitMs));
  CHECK_EQ(second.exit_status(), 0L);
  CHECK(!again.exited(0));
  CHECK_EQ(count_logged("loader CreateCoreWebView2EnvironmentWithOptions"), std::size_t{2});

  PostMessageW(window, WM_CLOSE, 0, 0);
  REQUIRE(again.exited(kWaitMs));
  CHECK_EQ(again.exit_status(), 0L);
}

}  // namespace

int main(int, char** argv) { return kelvor::test::run_with_program_argument(argv, program_path); }
