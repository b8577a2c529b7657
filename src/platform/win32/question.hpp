// The shell's questions over the window (leaving a page, a device for a
// page, a page's automatic downloads) and the page's own dialogs (alert,
// confirm, prompt), all asked in Russian from the window's message loop.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

// Asks the shell's question in a modal task dialog over owner; true when
// the answer is `yes`. `*shown`, when given, holds the dialog while it is up.
bool ask(HWND owner, const Question& question, HWND* shown = nullptr);
// Closes a question that is up as its "no" does.
void take_back(HWND question);

// A page's alert or confirm as the shell words it: true for `ok`.
bool page_message(HWND owner, const PageDialog& dialog);

// A page's prompt: what the field holds at `ok` (Enter); nothing on
// `cancel`, Escape or the close button.
std::optional<std::wstring> page_prompt(HWND owner, const PageDialog& dialog);

class Questions {
 public:
  explicit Questions(ShellWindow& window) : window_(window) {}
  Questions(const Questions&) = delete;
  Questions& operator=(const Questions&) = delete;

  // The page's dialogs (ScriptDialogOpening), the engine's own being off.
  void attach(const ComPtr<ICoreWebView2>& core);
  // Asks question from the loop, after the current event and after the
  // questions and page dialogs before it; `answer` gets true for `yes` only.
  // A question no longer `wanted` when its turn comes is not shown, nor answered.
  void ask(const Question& question, std::function<void(bool)> answer, HWND* shown = nullptr,
           std::function<bool()> wanted = {});
  // Shows a dialog of the shell's or the page's once none is up.
  void show(std::function<void()> dialog);

 private:
  friend struct DialogEvents;
  void next();
  ShellWindow& window_;
  // One dialog at a time: a question over another would hide it, and the
  // learner could not tell which answer goes where.
  std::deque<std::function<void()>> waiting_;
  bool showing_ = false;
};

}  // namespace kelvor::platform::win32
