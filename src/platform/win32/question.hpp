// The shell's questions and a page's alert and confirm as Windows task dialogs.

#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.hpp"

namespace kelvor::platform::win32 {

// Asks the shell's question in a modal task dialog over owner; true when
// the answer is `yes`.
bool ask(HWND owner, const Question& question);

// A page's alert or confirm as the shell words it: true for `ok`.
bool page_message(HWND owner, const PageDialog& dialog);

}  // namespace kelvor::platform::win32
