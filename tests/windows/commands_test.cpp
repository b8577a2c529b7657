// The menu's commands on the real window, end to end under Wine over the
// scripted engine: fullscreen by F11 and by the menu (and kept across runs),
// About and the update notice, the edit items' keystrokes, and a move to a
// monitor of another DPI.
//
// usage: windows_commands <path of the program in the scripted engine's folder>
#include <windows.h>

#include <string>
#include <vector>

#include "scripted.hpp"

namespace {

using namespace kelvor::test::scripted;
using kelvor::test::Program;

bool has_caption(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) == WS_CAPTION; }

// The dialogs (class "#32770") of the program titled so.
std::vector<HWND> dialogs(const Program& program, const wchar_t* title) {
  std::vector<HWND> found;
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", title); w;
       w = FindWindowExW(nullptr, w, L"#32770", title)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == program.id() && IsWindowVisible(w)) found.push_back(w);
  }
  return found;
}

// Presses Escape in a dialog and waits for it to close.
bool dismiss(HWND dialog) {
  PostMessageW(dialog, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(dialog, WM_KEYUP, VK_ESCAPE, 0);
  return wait_until("the dialog to close on Escape", [&] { return IsWindow(dialog) == FALSE; });
}

TEST_CASE(fullscreen_in_and_out_and_kept) {
  fresh_run();
  const RECT monitor = primary_monitor();
  {
    Program program(program_path, engine_dir + L"\\stderr-1.txt");
    HWND window = start_and_load(program);
    REQUIRE(window != nullptr);
    const RECT before = window_rect(window);
    const RECT client = client_rect(window);

    // F11 with the page focused: the window covers the monitor, page and all,
    // with neither title bar nor menu bar.
    REQUIRE(run_command("key 0x7A", "event AcceleratorKeyPressed 122"));
    CHECK(wait_rect(window, monitor, "the fullscreen window"));
    CHECK(!has_caption(window));
    CHECK(GetMenu(window) == nullptr);
    CHECK(same_rect(window_rect(page_of(window)), monitor));
    screenshot("fullscreen", window);
    // F11 again: back where it was, as it was.
    REQUIRE(run_command("key 0x7A", "event AcceleratorKeyPressed 122"));
    CHECK(wait_rect(window, before, "the window out of fullscreen"));
    CHECK(has_caption(window));
    CHECK(GetMenu(window) != nullptr);
    CHECK_EQ(client_rect(window).bottom, client.bottom);

    // Closed while fullscreen (entered from the menu this time), it is saved so.
    REQUIRE(choose("Вид/Полноэкранный режим"));
    CHECK(wait_rect(window, monitor, "the fullscreen window"));
    REQUIRE(close_and_wait(program, window));
    CHECK(read_all(state_file()).find("\"fullscreen\": true") != std::string::npos);
  }
  // The next start comes back fullscreen; F11 leaves it.
  Program again(program_path, engine_dir + L"\\stderr-2.txt");
  HWND window = start_and_load(again);
  REQUIRE(window != nullptr);
  CHECK(wait_rect(window, monitor, "the window restored fullscreen"));
  CHECK(!has_caption(window));
  CHECK(GetMenu(window) == nullptr);
  REQUIRE(run_command("key 0x7A", "event AcceleratorKeyPressed 122"));
  CHECK(wait_until("the window to leave fullscreen", [&] { return has_caption(window); }));
  CHECK(GetMenu(window) != nullptr);
  REQUIRE(close_and_wait(again, window));
  CHECK(read_all(state_file()).find("\"fullscreen\": false") != std::string::npos);
}

// About and the update notice: information dialogs that leave the window
// working while they are open and close on Escape.
TEST_CASE(message_dialogs) {
  struct Row {
    const char* item;
    const wchar_t* title;
    const char* text;
    bool owned_by_window;
  };
  const std::vector<Row> rows{
      {"Справка/О программе Kelvor", L"About Kelvor", "Name: Kelvor\nVersion: 0.1.0\n", true},
      {"Справка/Проверить обновления…", L"Обновления Kelvor",
       "В этой неподписанной локальной сборке автообновления отключены. "
       "Новую версию нужно установить вручную.",
       false},
  };
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  for (const Row& row : rows) {
    std::printf("    %s\n", row.item);
    REQUIRE(choose(row.item));
    std::vector<HWND> open;
    REQUIRE(wait_until("the dialog", [&] { return !(open = dialogs(program, row.title)).empty(); }));
    HWND dialog = open.front();
    CHECK_EQ(kelvor::test::control_text(dialog, 0xFFFF), std::string(row.text));
    CHECK_EQ(GetWindow(dialog, GW_OWNER) == window, row.owned_by_window);
    screenshot(row.owned_by_window ? "about" : "update-notice", window);
    // The window goes on while the dialog is open.
    REQUIRE(run_command("title Страница", "event DocumentTitleChanged"));
    CHECK(wait_until("the window's title to follow the page",
                     [&] { return window_title(window) == "Страница"; }));
    REQUIRE(run_command("title Kelvor", "event DocumentTitleChanged"));
    CHECK(dismiss(dialog));
  }
  // A second notice while the first is open is a second dialog.
  REQUIRE(choose("Справка/Проверить обновления…"));
  REQUIRE(choose("Справка/Проверить обновления…"));
  CHECK(wait_until("two update notices", [&] { return dialogs(program, L"Обновления Kelvor").size() == 2; }));
  for (HWND dialog : dialogs(program, L"Обновления Kelvor")) CHECK(dismiss(dialog));
  REQUIRE(close_and_wait(program, window));
  CHECK_EQ(program.exit_status(), 0L);
}

// "menu-mode on" while the menu bar is in keyboard mode.
std::string menu_mode() {
  return run_command("menu-mode", "menu-mode ") ? last_logged("menu-mode ") : std::string("no answer");
}

// F10, and Alt pressed and released alone, reach the menu bar while the
// page has the focus; Alt used with another key does not.
TEST_CASE(f10_and_alt_reach_the_menu_bar) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  CHECK_EQ(menu_mode(), std::string("menu-mode off"));

  REQUIRE(run_command("key 0x79", "event AcceleratorKeyPressed 121"));
  CHECK_EQ(last_logged("event AcceleratorKeyPressed 121"), std::string("event AcceleratorKeyPressed 121 handled"));
  CHECK(wait_until("the menu bar in keyboard mode after F10", [&] { return menu_mode() == "menu-mode on"; }));
  screenshot("menu-bar-by-f10", window);
  REQUIRE(run_command("end-menu", "menu ended"));
  CHECK(wait_until("the menu mode to end", [&] { return menu_mode() == "menu-mode off"; }));

  REQUIRE(run_command("key 0x12", "event AcceleratorKeyPressed 18 "));
  REQUIRE(run_command("key 0x12 up", "event AcceleratorKeyPressed 18 up"));
  CHECK_EQ(last_logged("event AcceleratorKeyPressed 18 up"), std::string("event AcceleratorKeyPressed 18 up handled"));
  CHECK(wait_until("the menu bar in keyboard mode after Alt", [&] { return menu_mode() == "menu-mode on"; }));
  REQUIRE(run_command("end-menu", "menu ended"));
  CHECK(wait_until("the menu mode to end", [&] { return menu_mode() == "menu-mode off"; }));

  // Alt+Left goes back; releasing Alt then opens nothing.
  REQUIRE(run_command("key 0x12", "event AcceleratorKeyPressed 18 "));
  REQUIRE(run_command("key 0x25 alt", "event AcceleratorKeyPressed 37"));
  REQUIRE(run_command("key 0x12 up", "event AcceleratorKeyPressed 18 up"));
  CHECK_EQ(last_logged("event AcceleratorKeyPressed 18 up"), std::string("event AcceleratorKeyPressed 18 up not-handled"));
  Sleep(300);
  CHECK_EQ(menu_mode(), std::string("menu-mode off"));
  REQUIRE(close_and_wait(program, window));
}

// Whether the page, the scripted engine's window, has the program's keyboard.
bool page_has_focus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus) return false;
  wchar_t name[64] = {};
  GetClassNameW(info.hwndFocus, name, 64);
  return std::wstring(name) == L"ScriptedPage";
}

// F6 and Shift+F6 go from the page to the menu bar, and from the menu bar
// (whose loop keeps the keys to itself) back to the page.
TEST_CASE(f6_goes_between_the_page_and_the_menu_bar) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  CHECK(wait_until("the page to have the keyboard", [&] { return page_has_focus(window); }));
  for (const char* key : {"key 0x75", "key 0x75 shift"}) {
    std::printf("    %s\n", key);
    REQUIRE(run_command(key, "event AcceleratorKeyPressed 117"));
    CHECK_EQ(last_logged("event AcceleratorKeyPressed 117"), std::string("event AcceleratorKeyPressed 117 handled"));
    CHECK(wait_until("the menu bar in keyboard mode", [&] { return menu_mode() == "menu-mode on"; }));
    screenshot("menu-bar-by-f6", window);
    // The key as the menu loop gets it from the keyboard.
    PostMessageW(window, WM_KEYDOWN, VK_F6, 1);
    CHECK(wait_until("the menu mode to end on F6", [&] { return menu_mode() == "menu-mode off"; }));
    CHECK(wait_until("the page to have the keyboard again", [&] { return page_has_focus(window); }));
  }
  REQUIRE(close_and_wait(program, window));
}

// Each edit item sends the focused page its standard keystroke.
TEST_CASE(edit_items_send_their_keystrokes) {
  struct Row {
    const char* item;
    char key;
  };
  const std::vector<Row> rows{
      {"Правка/Отменить", 'Z'}, {"Правка/Повторить", 'Y'}, {"Правка/Вырезать", 'X'},
      {"Правка/Копировать", 'C'}, {"Правка/Вставить", 'V'}, {"Правка/Выделить всё", 'A'},
  };
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  for (const Row& row : rows) {
    std::printf("    %s\n", row.item);
    const std::string expected = "page key " + std::to_string(static_cast<int>(row.key)) + " ctrl";
    const std::size_t before = count_logged(expected);
    REQUIRE(choose(row.item));
    CHECK(wait_logged(expected, before + 1));
  }
  // No keystroke but these, and none of them a menu command.
  std::size_t keys = 0;
  for (const std::string& line : engine_log()) keys += line.rfind("page key ", 0) == 0;
  CHECK_EQ(keys, rows.size());
  CHECK(!logged("webview ExecuteScript"));
  CHECK(!logged("controller put_ZoomFactor"));
  REQUIRE(close_and_wait(program, window));
}

// Moved to a monitor of another DPI, the window takes the rectangle the
// system suggests, its page fills it, and it is saved from there.
TEST_CASE(dpi_change_applies_the_suggested_rectangle) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(run_command("dpi 144 30 20 1530 980", "dpi changed"));
  CHECK(wait_rect(window, RECT{30, 20, 1530, 980}, "the window in the suggested rectangle"));
  const RECT client = client_rect(window);
  RECT page = window_rect(page_of(window));
  CHECK_EQ(page.right - page.left, client.right);
  CHECK_EQ(page.bottom - page.top, client.bottom);
  REQUIRE(close_and_wait(program, window));
  const std::string state = read_all(state_file());
  CHECK(state.find("\"x\": 30,") != std::string::npos);
  CHECK(state.find("\"y\": 20,") != std::string::npos);
  CHECK(state.find("\"width\": " + std::to_string(client.right) + ",") != std::string::npos);
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_with_program_argument(argc, argv, program_path); }
