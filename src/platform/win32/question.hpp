#pragma once

#include <windows.h>

#include <string>

#include "platform/platform.hpp"

namespace kelvor::platform::win32 {

// Asks the shell's question in a modal task dialog over owner; true when
// the answer is `yes`.
bool ask(HWND owner, const Question& question);

// A page's alert (no `cancel`) or confirm: true for "ОК".
bool page_message(HWND owner, const std::wstring& title, const std::wstring& text, bool cancel);

}  // namespace kelvor::platform::win32
