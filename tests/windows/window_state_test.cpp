// The window's place across runs, end to end under Wine over the scripted
// engine: the user moves, resizes or maximizes the real window (Win32 calls
// from this process), closes it, and the next start puts it back; records
// written by hand show where the store places a window at start.
//
// usage: windows_window_state <path of the program in the scripted engine's folder>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "scripted.hpp"

namespace {

using namespace kelvor::test::scripted;
using kelvor::test::Program;

void system_command(HWND window, WPARAM command) { PostMessageW(window, WM_SYSCOMMAND, command, 0); }

TEST_CASE(moved_and_resized_window_comes_back_there) {
  fresh_run();
  RECT outer{}, client{};
  {
    Program first(program_path, engine_dir + L"\\stderr-1.txt");
    HWND window = start_and_load(first);
    REQUIRE(window != nullptr);
    // The user moves the window and drags its corner.
    REQUIRE(move_window(window, RECT{140, 90, 1240, 790}));
    outer = window_rect(window);
    client = client_rect(window);
    REQUIRE(close_and_wait(first, window));
    CHECK_EQ(first.exit_status(), 0L);
  }
  const std::string state = read_all(state_file());
  CHECK(state.find("\"x\": 140,") != std::string::npos);
  CHECK(state.find("\"y\": 90,") != std::string::npos);
  CHECK(state.find("\"width\": " + std::to_string(client.right) + ",") != std::string::npos);
  CHECK(state.find("\"height\": " + std::to_string(client.bottom) + ",") != std::string::npos);

  Program again(program_path, engine_dir + L"\\stderr-2.txt");
  HWND window = start_and_load(again);
  REQUIRE(window != nullptr);
  CHECK(wait_rect(window, outer, "the window where the user left it"));
  CHECK_EQ(client_rect(window).right, client.right);
  CHECK_EQ(client_rect(window).bottom, client.bottom);
  screenshot("window-state-restored", window);

  // Moved once more, it is saved again from there, and prev_x/prev_y
  // remember where it came from.
  REQUIRE(move_window(window, RECT{60, 40, 60 + (outer.right - outer.left), 40 + (outer.bottom - outer.top)}));
  REQUIRE(close_and_wait(again, window));
  const std::string moved = read_all(state_file());
  CHECK(moved.find("\"x\": 60,") != std::string::npos);
  CHECK(moved.find("\"prev_x\": 140,") != std::string::npos);
  CHECK(moved.find("\"prev_y\": 90,") != std::string::npos);
}

// Log-off or shutdown writes the state: the system asks, then ends the
// session and the process with it.
TEST_CASE(session_end_writes_the_state) {
  fresh_run();
  Program program(program_path, engine_dir + L"\\stderr.txt");
  HWND window = start_and_load(program);
  REQUIRE(window != nullptr);
  REQUIRE(move_window(window, RECT{200, 110, 1300, 810}));
  DWORD_PTR answer = 0;
  REQUIRE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10'000, &answer));
  CHECK_EQ(answer, DWORD_PTR{TRUE});
  CHECK(read_all(state_file()).find("\"x\": 200,") != std::string::npos);

  REQUIRE(move_window(window, RECT{260, 130, 1360, 830}));
  REQUIRE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 10'000, &answer));
  const std::string state = read_all(state_file());
  CHECK(state.find("\"x\": 260,") != std::string::npos);
  CHECK(state.find("\"y\": 130,") != std::string::npos);
  CHECK(state.find("\"width\": " + std::to_string(client_rect(window).right) + ",") != std::string::npos);
}

TEST_CASE(maximized_window_comes_back_maximized) {
  fresh_run();
  RECT normal{}, client{};
  {
    Program first(program_path, engine_dir + L"\\stderr-1.txt");
    HWND window = start_and_load(first);
    REQUIRE(window != nullptr);
    REQUIRE(move_window(window, RECT{120, 70, 1170, 830}));
    normal = window_rect(window);
    client = client_rect(window);
    system_command(window, SC_MAXIMIZE);  // the title bar's button
    REQUIRE(wait_until("the window to be maximized", [&] { return IsZoomed(window) != FALSE; }));
    REQUIRE(close_and_wait(first, window));
  }
  const std::string state = read_all(state_file());
  CHECK(state.find("\"maximized\": true") != std::string::npos);
  CHECK(state.find("\"prev_x\": 120,") != std::string::npos);

  Program again(program_path, engine_dir + L"\\stderr-2.txt");
  HWND window = start_and_load(again);
  REQUIRE(window != nullptr);
  CHECK(IsZoomed(window));
  // The page fills the maximized window: the engine was last given its whole
  // page area (a restored frame's bounds here would leave part of it bare).
  CHECK(wait_until("the page to fill the maximized window", [&] {
    const RECT inner = client_rect(window);
    return last_logged("controller put_Bounds ") ==
           "controller put_Bounds 0,0 " + std::to_string(inner.right) + "x" + std::to_string(inner.bottom);
  }));
  screenshot("window-state-maximized", window);
  // Restored, it takes the place and size it had before it was maximized.
  system_command(window, SC_RESTORE);
  REQUIRE(wait_until("the window to be restored", [&] { return IsZoomed(window) == FALSE; }));
  // The menu bar comes after the store has maximized the window: the
  // restored frame still has room for it, so the page keeps its saved size.
  const bool restored = wait_until("the restored window at " + describe_rect(normal), [&] {
    const RECT now = window_rect(window), inner = client_rect(window);
    return now.left == normal.left && now.top == normal.top && now.right == normal.right &&
           now.bottom == normal.bottom && inner.right == client.right && inner.bottom == client.bottom;
  });
  CHECK(restored);
  screenshot("window-state-maximized-then-restored", window);
  if (!restored) {
    std::printf("    the window is at %s, its page area %s\n", describe_rect(window_rect(window)).c_str(),
                describe_rect(client_rect(window)).c_str());
  }
  REQUIRE(close_and_wait(again, window));
}

// Records written by hand (or none): where the store puts the window at the
// next start, and whether it shows it before the page has loaded (the engine
// holds the start page's load until told).
TEST_CASE(records_applied_at_start) {
  struct Record {
    long x, y, width, height, prev_x, prev_y;
    bool maximized, visible;
  };
  struct Row {
    const char* name;
    std::optional<Record> record;
    bool shown_before_load;
    bool maximized;
    std::optional<POINT> place;  // nothing: where it was created, centred for its configured size
    SIZE client;
  };
  const std::vector<Row> rows{
      {"first start, no record", std::nullopt, true, false, std::nullopt, {1280, 820}},
      {"a record off every monitor", Record{5000, 4000, 1100, 700, 0, 0, false, true}, true, false,
       std::nullopt, {1100, 700}},
      {"hidden, then maximized", Record{-4, -4, 1000, 650, 200, 100, true, false}, false, true,
       POINT{200, 100}, {1000, 650}},
  };
  std::optional<POINT> created;  // the first start's place
  const RECT monitor = primary_monitor();
  for (const Row& row : rows) {
    std::printf("    %s\n", row.name);
    fresh_run(/*hold=*/true);
    if (const auto& r = row.record) {
      write_state(r->x, r->y, r->width, r->height, r->prev_x, r->prev_y, r->maximized, r->visible, false);
    }
    Program program(program_path, engine_dir + L"\\stderr.txt");
    HWND window = main_window(program);
    REQUIRE(window != nullptr);
    // Start-up is over (the user-agent task runs last); the start page is not loaded.
    REQUIRE(wait_logged("settings put_UserAgent"));
    CHECK_EQ(IsWindowVisible(window) != FALSE, row.shown_before_load);
    REQUIRE(run_command("complete", "event NavigationCompleted"));
    REQUIRE(wait_until("the window to be shown", [&] { return IsWindowVisible(window) != FALSE; }));
    CHECK_EQ(IsZoomed(window) != FALSE, row.maximized);
    if (row.maximized) {
      system_command(window, SC_RESTORE);
      REQUIRE(wait_until("the window to be restored", [&] { return IsZoomed(window) == FALSE; }));
    }
    // The place, where one is expected, and the page's size, once the window has settled.
    const std::optional<POINT> place = row.place ? row.place : created;
    const std::string what = "the window in its place with a page area of " + std::to_string(row.client.cx) +
                             "x" + std::to_string(row.client.cy);
    const bool settled = wait_until(what, [&] {
      const RECT outer = window_rect(window), client = client_rect(window);
      return (!place || (outer.left == place->x && outer.top == place->y)) &&
             client.right == row.client.cx && client.bottom == row.client.cy;
    });
    const RECT outer = window_rect(window);
    CHECK(settled);
    if (!settled) {
      std::printf("    the window is at %s, its page area %s\n", describe_rect(outer).c_str(),
                  describe_rect(client_rect(window)).c_str());
    }
    if (!created) {
      // Centred across, and wholly on the monitor.
      CHECK(std::abs((outer.left - monitor.left) - (monitor.right - outer.right)) <= 1);
      CHECK(outer.left >= monitor.left && outer.top >= monitor.top && outer.right <= monitor.right &&
            outer.bottom <= monitor.bottom);
      created = POINT{outer.left, outer.top};
    }
    REQUIRE(close_and_wait(program, window));
    if (row.maximized) {
      // The maximize was the shell's, the restore the user's: recorded as a
      // move, it leaves the record's place in prev_x and prev_y.
      const std::string state = read_all(state_file());
      CHECK(state.find("\"prev_x\": " + std::to_string(row.record->x) + ",") != std::string::npos);
      CHECK(state.find("\"prev_y\": " + std::to_string(row.record->y) + ",") != std::string::npos);
    }
  }
}

// What may stand in the file's place on a learner's disk: a file too large to
// be a window-state file (discarded unread), temporary files that saves cut
// short left (removed by the next save, and nothing else beside them), and a
// folder (the window comes up all the same, and the folder stays).
TEST_CASE(what_stands_in_the_state_files_place) {
  // Each start a run of its own: a fresh engine log to wait on.
  const std::wstring file = state_file();
  const std::wstring folder = file.substr(0, file.find_last_of(L'\\'));
  const auto comes_up_unrestored = [&](const char* what) {
    Program program(program_path, engine_dir + L"\\stderr.txt");
    HWND window = start_and_load(program);
    REQUIRE(window != nullptr);
    CHECK(wait_until(std::string(what) + ": the configured page area", [&] {
      const RECT client = client_rect(window);
      return client.right == 1280 && client.bottom == 820;
    }));
    REQUIRE(close_and_wait(program, window));
  };

  fresh_run();
  write_state(200, 100, 1000, 650, 0, 0, false, true, false);
  write_all(file, read_all(file) + std::string(2 << 20, ' '));  // still JSON, but 2 MiB
  comes_up_unrestored("a 2 MiB file");
  CHECK(read_all(file).size() < 1000);

  fresh_run();
  const std::wstring running = std::to_wstring(GetCurrentProcessId());
  const std::vector<std::wstring> left = {L".window-state.json.tmp-4000000000-0", L".window-state.json.tmp-4000000004-7"};
  const std::vector<std::wstring> kept = {L".window-state.json.tmp-" + running + L"-0", L".window-state.json.bak",
                                          L".window-state.json.tmp-4000000000-0.txt"};
  for (const auto& name : left) write_all(folder + L"\\" + name, "{\"main\": {\"width\": 1100");
  for (const auto& name : kept) write_all(folder + L"\\" + name, "mine");
  write_state(200, 100, 1000, 650, 0, 0, false, true, false);
  {
    Program program(program_path, engine_dir + L"\\stderr.txt");
    HWND window = start_and_load(program);
    REQUIRE(window != nullptr);
    REQUIRE(close_and_wait(program, window));
  }
  for (const auto& name : left) CHECK(GetFileAttributesW((folder + L"\\" + name).c_str()) == INVALID_FILE_ATTRIBUTES);
  for (const auto& name : kept) CHECK_EQ(read_all(folder + L"\\" + name), std::string("mine"));
  for (const auto& name : kept) DeleteFileW((folder + L"\\" + name).c_str());

  fresh_run();
  REQUIRE(CreateDirectoryW(file.c_str(), nullptr));
  write_all(file + L"\\kept.txt", "mine");
  comes_up_unrestored("a folder");
  CHECK_EQ(read_all(file + L"\\kept.txt"), std::string("mine"));
  DeleteFileW((file + L"\\kept.txt").c_str());
  RemoveDirectoryW(file.c_str());
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_with_program_argument(argc, argv, program_path); }
