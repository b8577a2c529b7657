// Helpers shared by the single-instance tests and their probe.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/unicode.hpp"
#include "kelvor/config.hpp"
#include "platform/win32/text.hpp"

namespace kelvor::test {

// UTF-16 from the wide API to UTF-8.
inline std::string narrow(std::wstring_view wide) {
  return unicode::utf16_to_utf8(platform::windows::to_u16(wide));
}

// An application identifier of this test process alone.
inline std::string unique_identifier(const char* what) {
  return std::string(config::APP_IDENTIFIER) + ".test-" + what + "-" +
         std::to_string(GetCurrentProcessId());
}

// One WM_COPYDATA message; its answer, or -1 when it was not delivered in a minute.
inline LRESULT send_copy_data(HWND window, ULONG_PTR type, const std::string& payload) {
  COPYDATASTRUCT data{};
  data.dwData = type;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.empty() ? nullptr : const_cast<char*>(payload.data());
  DWORD_PTR answer = 0;
  if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK,
                           60'000, &answer)) {
    return -1;
  }
  return static_cast<LRESULT>(answer);
}

}  // namespace kelvor::test
