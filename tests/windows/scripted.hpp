// Driving kelvor-desktop.exe over the scripted engine (the test
// WebView2Loader.dll beside it) from a test: the engine's log, the commands
// it runs, the program's files and its real window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"
#include "program.hpp"

namespace kelvor::test::scripted {

inline std::wstring program_path;
inline std::wstring engine_dir;  // KELVOR_ENGINE_DIR of the run

constexpr DWORD kWaitMs = 60'000;

inline std::string read_all(const std::wstring& file) {
  std::ifstream in(std::filesystem::path(file), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_all(const std::wstring& file, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(std::filesystem::path(file), std::ios::binary) << text;
}

// Waits for done() up to kWaitMs; false (and the wait named) when it never held.
inline bool wait_until(const std::string& what, const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > kWaitMs) {
      std::printf("    waited %lu ms for %s\n", kWaitMs, what.c_str());
      return false;
    }
    Sleep(50);
  }
  return true;
}

inline std::vector<std::string> engine_log() {
  std::vector<std::string> lines;
  std::istringstream in(read_all(engine_dir + L"\\engine.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::size_t count_logged(const std::string& prefix) {
  std::size_t n = 0;
  for (const std::string& line : engine_log()) n += line.rfind(prefix, 0) == 0;
  return n;
}

inline bool logged(const std::string& prefix) { return count_logged(prefix) > 0; }

// Waits until `count` log lines start with prefix.
inline bool wait_logged(const std::string& prefix, std::size_t count = 1) {
  return wait_until("engine log line \"" + prefix + "\"",
                    [&] { return count_logged(prefix) >= count; });
}

// The log lines from the first that starts with `from` on.
inline std::vector<std::string> log_from(const std::string& from) {
  std::vector<std::string> out;
  bool on = false;
  for (const std::string& line : engine_log()) {
    on = on || line.rfind(from, 0) == 0;
    if (on) out.push_back(line);
  }
  return out;
}

// The last log line that starts with prefix.
inline std::string last_logged(const std::string& prefix) {
  std::string last;
  for (const std::string& line : engine_log()) {
    if (line.rfind(prefix, 0) == 0) last = line;
  }
  return last;
}

inline void command(const std::string& line) {
  std::ofstream out(std::filesystem::path(engine_dir + L"\\commands.txt"), std::ios::binary | std::ios::app);
  out << line << '\n';
}

// Sends one command and waits for one more line that says the engine ran it.
inline bool run_command(const std::string& line, const std::string& done_prefix) {
  const std::size_t before = count_logged(done_prefix);
  command(line);
  return wait_logged(done_prefix, before + 1);
}

// Chooses a menu item as a click does ("Справка/О программе Kelvor").
inline bool choose(const std::string& path) {
  if (!run_command("choose " + path, "chose " + path)) return false;
  if (last_logged("chose " + path) == "chose " + path + " ok") return true;
  std::printf("    no menu item %s\n", path.c_str());
  return false;
}

inline std::string window_title(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return narrow(text);
}

inline std::wstring state_file();

// A run from scratch: no window-state file, and a folder of its own for the
// engine's log and commands (KELVOR_ENGINE_DIR of the programs this test
// starts). The engine completes every navigation at once unless hold is set:
// then each waits for a "complete" command.
inline void fresh_run(bool hold = false) {
  DeleteFileW(state_file().c_str());
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  engine_dir = std::wstring(temp) + L"kelvor-engine-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(engine_dir.c_str(), nullptr);
  DeleteFileW((engine_dir + L"\\engine.log").c_str());
  DeleteFileW((engine_dir + L"\\commands.txt").c_str());
  SetEnvironmentVariableW(L"KELVOR_ENGINE_DIR", engine_dir.c_str());
  SetEnvironmentVariableW(L"KELVOR_ENGINE_HOLD", hold ? L"1" : nullptr);
}

inline std::wstring known_folder(const wchar_t* variable) {
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(variable, folder, MAX_PATH);
  return folder;
}

inline std::wstring state_file() {
  return known_folder(L"APPDATA") + L"\\ru.kelvor.desktop\\.window-state.json";
}

// A window-state file with one record for "main".
inline void write_state(long x, long y, long width, long height, long prev_x, long prev_y,
                        bool maximized, bool visible, bool fullscreen) {
  auto flag = [](bool on) { return on ? "true" : "false"; };
  write_all(state_file(), "{\n  \"main\": {\n    \"width\": " + std::to_string(width) +
                              ",\n    \"height\": " + std::to_string(height) +
                              ",\n    \"x\": " + std::to_string(x) + ",\n    \"y\": " + std::to_string(y) +
                              ",\n    \"prev_x\": " + std::to_string(prev_x) +
                              ",\n    \"prev_y\": " + std::to_string(prev_y) +
                              ",\n    \"maximized\": " + flag(maximized) +
                              ",\n    \"visible\": " + flag(visible) +
                              ",\n    \"decorated\": true,\n    \"fullscreen\": " + flag(fullscreen) +
                              "\n  }\n}");
}

inline HWND main_window(const Program& program) {
  return program.wait_for_window(L"KelvorWindow", nullptr, kWaitMs);
}

// The scripted engine's page, a child of the program's window.
inline HWND page_of(HWND window) { return FindWindowExW(window, nullptr, L"ScriptedPage", nullptr); }

inline RECT window_rect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

inline RECT client_rect(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return r;
}

inline RECT primary_monitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

// "left,top right x bottom" for messages.
inline std::string describe_rect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) +
         "x" + std::to_string(r.bottom - r.top);
}

inline bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Waits for the window's outer rectangle; false (and both named) when it never came.
inline bool wait_rect(HWND window, const RECT& expected, const std::string& what) {
  const bool came = wait_until(what + " at " + describe_rect(expected),
                               [&] { return same_rect(window_rect(window), expected); });
  if (!came) std::printf("    the window is at %s\n", describe_rect(window_rect(window)).c_str());
  return came;
}

// Moves and sizes the window as the user's drag does, and waits for it to get there.
inline bool move_window(HWND window, const RECT& to) {
  SetWindowPos(window, nullptr, to.left, to.top, to.right - to.left, to.bottom - to.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return wait_rect(window, to, "the moved window");
}

// The program's window once it is shown, start-up is over (the user-agent
// task runs last) and the start page has loaded; nullptr when that never came.
inline HWND start_and_load(const Program& program) {
  HWND window = main_window(program);
  if (!window ||
      !wait_until("the window to be shown", [&] { return IsWindowVisible(window) != FALSE; }) ||
      !wait_logged("settings put_UserAgent") || !wait_logged("event NavigationCompleted")) {
    return nullptr;
  }
  return window;
}

// The program's window once the engine has served the start page, whose
// navigation a held run (fresh_run(true)) keeps waiting for "complete";
// nullptr when that never came.
inline HWND start_held(const Program& program) {
  HWND window = main_window(program);
  if (!window || !wait_logged("event WebResourceRequested http://kelvor.localhost/index.html -> 200")) return nullptr;
  return window;
}

// The program of a fresh run (fresh_run), started as the learner starts it
// and at its start page, or for a held run with the start page served (start_held);
// `window` is nullptr when it never got there.
struct Started {
  explicit Started(bool hold)
      : program(program_path, fresh_stderr(hold)), window(hold ? start_held(program) : start_and_load(program)) {}
  Program program;
  HWND window;

 private:
  static std::wstring fresh_stderr(bool hold) {
    fresh_run(hold);
    return engine_dir + L"\\stderr.txt";
  }
};
// Made in place, since a Program does not move: `auto [program, window] = start_fresh();`.
inline Started start_fresh(bool hold = false) { return Started(hold); }

// Navigates the page to `address` as a link does, and waits for the navigation to end.
inline bool navigate(const std::string& address) {
  return run_command("navigation " + address, "event NavigationCompleted " + address);
}

// Closes the window as its close button does and waits for the program's end.
inline bool close_and_wait(const Program& program, HWND window) {
  PostMessageW(window, WM_CLOSE, 0, 0);
  return program.exited(kWaitMs);
}

// The screen as Wine's desktop shows it: 32-bit pixels, top row first.
struct Capture {
  long width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  long at(POINT p) const {
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return -1;
    return static_cast<long>(pixels[static_cast<std::size_t>(p.y * width + p.x)] & 0xFFFFFF);
  }
};

inline Capture capture_screen() {
  Capture shot;
  shot.width = GetSystemMetrics(SM_CXSCREEN);
  shot.height = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits);
    shot.pixels.assign(first, first + shot.width * shot.height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return shot;
}

// A 32-bit BMP file of the capture.
inline void write_bmp(const std::wstring& file, const Capture& shot) {
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = shot.width;
  info.biHeight = -shot.height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biCompression = BI_RGB;
  const DWORD bytes = static_cast<DWORD>(shot.pixels.size() * 4);
  BITMAPFILEHEADER head{};
  head.bfType = 0x4D42;  // "BM"
  head.bfOffBits = sizeof head + sizeof info;
  head.bfSize = head.bfOffBits + bytes;
  std::string text(reinterpret_cast<const char*>(&head), sizeof head);
  text.append(reinterpret_cast<const char*>(&info), sizeof info);
  // Opaque: readers take the fourth byte for alpha.
  std::vector<std::uint32_t> opaque(shot.pixels);
  for (std::uint32_t& pixel : opaque) pixel |= 0xFF000000u;
  text.append(reinterpret_cast<const char*>(opaque.data()), bytes);
  write_all(file, text);
}

// The scripted engine's page colour.
constexpr long kPageColour = 0xE8ECF4;

// Saves the screen as <name>.bmp in the folder KELVOR_SCREENSHOTS (a Unix
// path), when that is set, once it shows the window's page (the scripted
// engine's page window) at two corners: a dialog in the middle may cover the rest.
inline void screenshot(const std::string& name, HWND window) {
  wchar_t folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"KELVOR_SCREENSHOTS", folder, MAX_PATH)) return;
  // The window's lower corners, in every state the page's, on the screen (a
  // maximized window reaches past its edges).
  RECT outer = window_rect(window);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&outer, &outer, &screen);
  const POINT probes[] = {{outer.left + 12, outer.bottom - 12}, {outer.right - 12, outer.bottom - 12}};
  Capture shot;
  const bool shown = wait_until("the screen to show the page of the window in " + name, [&] {
    shot = capture_screen();
    return shot.at(probes[0]) == kPageColour && shot.at(probes[1]) == kPageColour;
  });
  if (!shown) {
    std::printf("    no page on the screen in %s: %06lX at %ld,%ld and %06lX at %ld,%ld\n", name.c_str(),
                shot.at(probes[0]), probes[0].x, probes[0].y, shot.at(probes[1]), probes[1].x, probes[1].y);
  }
  write_bmp(L"Z:" + std::wstring(folder) + L"/" + std::wstring(name.begin(), name.end()) + L".bmp", shot);
}

}  // namespace kelvor::test::scripted
