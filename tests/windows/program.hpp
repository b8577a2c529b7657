// Runs kelvor-desktop.exe as a user starts it and watches it from outside:
// its top-level windows, its exit status, what it wrote to standard error.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "check.hpp"
#include "support.hpp"

namespace kelvor::test {

class Program {
 public:
  // Starts exe with standard error in err_file; the working folder is the exe's.
  Program(const std::wstring& exe, const std::wstring& err_file) : err_file_(err_file) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    err_ = CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = err_;
    si.hStdOutput = err_;
    std::wstring command = L"\"" + exe + L"\"";
    const std::wstring folder = exe.substr(0, exe.find_last_of(L'\\'));
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &si, &pi)) {
      process_ = pi.hProcess;
      id_ = pi.dwProcessId;
      CloseHandle(pi.hThread);
    }
  }
  ~Program() {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
      CloseHandle(process_);
    }
    if (err_ != INVALID_HANDLE_VALUE) CloseHandle(err_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return id_; }

  // A top-level window of the program with this class and title, waited for
  // up to timeout_ms; nullptr when none came.
  HWND wait_for_window(const wchar_t* window_class, const wchar_t* title, DWORD timeout_ms) const {
    const DWORD start = GetTickCount();
    for (;;) {
      for (HWND w = FindWindowExW(nullptr, nullptr, window_class, title); w;
           w = FindWindowExW(nullptr, w, window_class, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == id_) return w;
      }
      if (GetTickCount() - start > timeout_ms || exited(0)) return nullptr;
      Sleep(50);
    }
  }

  bool exited(DWORD timeout_ms) const {
    return process_ && WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
  }
  // The exit status, or -1 while it runs.
  long exit_status() const {
    DWORD code = 0;
    if (!process_ || !GetExitCodeProcess(process_, &code) || code == STILL_ACTIVE) return -1;
    return static_cast<long>(code);
  }
  std::string standard_error() const {
    HANDLE f = CreateFileW(err_file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string text(1 << 16, '\0');
    DWORD n = 0;
    ReadFile(f, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(f);
    text.resize(n);
    return text;
  }

 private:
  std::wstring err_file_;
  HANDLE err_ = INVALID_HANDLE_VALUE;
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// The text of a window's child control, as UTF-8.
inline std::string control_text(HWND dialog, int id) {
  wchar_t text[4096] = {};
  GetDlgItemTextW(dialog, id, text, 4096);
  return narrow(text);
}

// The test program's first argument, the program under test, as a full path;
// runs the test cases named after it (all when none is) and gives the exit
// status (2 without the argument).
inline int run_with_program_argument(int argc, char** argv, std::wstring& program_path) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 2) {
    std::printf("usage: %s <kelvor-desktop.exe>\n", argv[0]);
    if (args) LocalFree(args);
    return 2;
  }
  wchar_t full[MAX_PATH];
  GetFullPathNameW(args[1], MAX_PATH, full, nullptr);
  program_path = full;
  LocalFree(args);
  // run_all reads case names from its second argument on.
  argv[1] = argv[0];
  return run_all(argc - 1, argv + 1);
}

}  // namespace kelvor::test
