// The test driver's hands inside Wine: reads and presses the windows of a
// setup program or of the installed program, and plays a running Kelvor.
//
//   setup_probe texts TEXT            the texts of the first visible top-level
//                                     window that shows TEXT (in its title or
//                                     in a visible control), and of its visible
//                                     controls, one per line (UTF-8)
//   setup_probe click TEXT CONTROL    presses a control of that window: CONTROL
//                                     is a control id (0: its first button) or
//                                     a button's label ('&' left out)
//   setup_probe keys TEXT CLASS KEY...
//                                     posts key presses (virtual-key codes) to
//                                     the first control of window class CLASS
//                                     of that window
//   setup_probe hold MUTEX RELEASE    owns the named mutex, prints "holding",
//                                     and keeps it until the file RELEASE exists
//
// Exit status 0: done; 1: no such window or control (or RELEASE never came
// within five minutes); 2: bad command line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring text_of(HWND window) {
  // WM_GETTEXT rather than GetWindowText: it also reads controls of other processes.
  wchar_t buffer[4096];
  LRESULT length = SendMessageW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer));
  return std::wstring(buffer, static_cast<size_t>(length < 0 ? 0 : length));
}

std::vector<HWND> visible_controls(HWND window) {
  std::vector<HWND> controls;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        if (IsWindowVisible(child)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

bool shows(HWND window, const std::wstring& text) {
  if (text_of(window).find(text) != std::wstring::npos) return true;
  for (HWND control : visible_controls(window)) {
    if (text_of(control).find(text) != std::wstring::npos) return true;
  }
  return false;
}

struct Search {
  std::wstring text;
  HWND found = nullptr;
};

HWND find_window(const std::wstring& text) {
  Search search{text};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (!IsWindowVisible(window) || !shows(window, s->text)) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring without_mnemonic(std::wstring label) {
  std::erase(label, L'&');
  return label;
}

bool is_button(HWND window) {
  wchar_t name[64];
  return GetClassNameW(window, name, 64) > 0 && lstrcmpiW(name, L"Button") == 0;
}

int texts(const std::wstring& text) {
  HWND window = find_window(text);
  if (window == nullptr) return 1;
  std::printf("%s\n", utf8(text_of(window)).c_str());
  for (HWND control : visible_controls(window)) {
    std::wstring shown = text_of(control);
    if (!shown.empty()) std::printf("%s\n", utf8(shown).c_str());
  }
  return 0;
}

int click(const std::wstring& text, const std::wstring& which) {
  HWND window = find_window(text);
  if (window == nullptr) return 1;
  wchar_t* rest = nullptr;
  long id = std::wcstol(which.c_str(), &rest, 10);
  bool by_id = !which.empty() && *rest == L'\0';
  for (HWND control : visible_controls(window)) {
    bool match = by_id ? (id == 0 ? is_button(control) : GetDlgCtrlID(control) == id)
                       : is_button(control) && without_mnemonic(text_of(control)) == which;
    if (!match) continue;
    if (!IsWindowEnabled(control)) return 1;
    // Posted: the window acts on it after this probe has ended.
    PostMessageW(control, BM_CLICK, 0, 0);
    return 0;
  }
  return 1;
}

int keys(const std::wstring& text, const std::wstring& window_class, int count, wchar_t** codes) {
  HWND window = find_window(text);
  if (window == nullptr) return 1;
  for (HWND control : visible_controls(window)) {
    wchar_t name[64];
    if (GetClassNameW(control, name, 64) == 0 || window_class != name) continue;
    for (int i = 0; i < count; ++i) {
      WPARAM key = static_cast<WPARAM>(_wtoi(codes[i]));
      PostMessageW(control, WM_KEYDOWN, key, 1);
      PostMessageW(control, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
    }
    return 0;
  }
  return 1;
}

int hold(const std::wstring& name, const std::wstring& release) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  for (int waited = 0; waited < 300'000; waited += 100) {
    if (GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ReleaseMutex(mutex);
      CloseHandle(mutex);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"texts" && argc == 3) return texts(argv[2]);
  if (mode == L"click" && argc == 4) return click(argv[2], argv[3]);
  if (mode == L"keys" && argc >= 5) return keys(argv[2], argv[3], argc - 4, argv + 4);
  if (mode == L"hold" && argc == 4) return hold(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: setup_probe texts TEXT | click TEXT CONTROL | keys TEXT CLASS KEY... |"
               " hold MUTEX RELEASE\n");
  return 2;
}
