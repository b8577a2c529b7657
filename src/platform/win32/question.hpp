// The shell's questions over the window (leaving a page, a device for a
// page, a page's automatic downloads) and the page's own dialogs (alert,
// confirm, prompt), all asked in Russian from the window's message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

// Asks the shell's question in a modal task dialog over owner; true when
// the answer is `yes`.
bool ask(HWND owner, const Question& question);

// A page's alert or confirm as the shell words it: true for `ok`.
bool page_message(HWND owner, const PageDialog& dialog);

class Questions {
 public:
  explicit Questions(ShellWindow& window) : window_(window) {}
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  // The page's dialogs (ScriptDialogOpening), the engine's own being off.
  void attach(const ComPtr<ICoreWebView2>& core);
  // Asks question from the loop, after the current event; `answer` gets true for `yes` only.
  void ask(const Question& question, std::function<void(bool)> answer);

 private:
  friend struct DialogEvents;
  ShellWindow& window_;
};

}  // namespace kelvor::platform::win32
