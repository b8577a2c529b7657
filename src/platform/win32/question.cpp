// The shell's questions and a page's alert and confirm as Windows task dialogs.

#include "platform/win32/question.hpp"

#include <commctrl.h>

#include "platform/win32/backend.hpp"

namespace kelvor::platform::win32 {
namespace {
constexpr int kNo = 100;
constexpr int kYes = 101;
}  // namespace

bool ask(HWND owner, const Question& question) {
  const std::wstring title = wide(question.title), text = wide(question.text),
                     detail = wide(question.detail), no = wide(question.no),
                     yes = wide(question.yes);
  const TASKDIALOG_BUTTON buttons[] = {{kYes, yes.c_str()}, {kNo, no.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  // A question of one line is the dialog's content; with a second, the first
  // heads it. (Wine's dialog loses its buttons under a heading that wraps.)
  config.pszMainInstruction = detail.empty() ? nullptr : text.c_str();
  config.pszContent = detail.empty() ? text.c_str() : detail.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = question.yes_by_default ? kYes : kNo;
  int chosen = kNo;
  // Closing the dialog otherwise (Esc, its close button) is the "no".
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == kYes;
}

bool page_message(HWND owner, const PageDialog& dialog) {
  const std::wstring title = wide(dialog.title), text = wide(dialog.text), ok = wide(dialog.ok),
                     cancel = wide(dialog.cancel);
  const bool two = !dialog.cancel.empty();
  const TASKDIALOG_BUTTON buttons[] = {{kYes, ok.c_str()}, {kNo, cancel.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = owner;
  config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW | (two ? TDF_ALLOW_DIALOG_CANCELLATION : 0);
  config.pszWindowTitle = title.c_str();
  config.pszContent = text.c_str();
  config.cButtons = two ? 2 : 1;
  config.pButtons = buttons;
  config.nDefaultButton = kYes;
  int chosen = kNo;
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == kYes;
}

}  // namespace kelvor::platform::win32
