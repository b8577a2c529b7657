// The user-agent task: appends the desktop identifier to the web engine's own
// user agent, once per main window, on the UI thread that owns the web view.
#pragma once

#include <cwchar>
#include <iostream>
#include <string>
#include <string_view>

#include "core/user_agent.hpp"
#include "text.hpp"
#include "webview2.hpp"

namespace kelvor::platform::windows {

// The interface id of ICoreWebView2Settings2, {EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}.
inline constexpr IID kIidCoreWebView2Settings2 = {
    0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};

// The one diagnostic line of the program (written with a line end).
inline constexpr std::string_view kUserAgentFailure =
    "Kelvor: unable to append desktop identifier to WebView2 User-Agent";

namespace detail {

inline void report_user_agent_failure() { std::cerr << kUserAgentFailure << '\n' << std::flush; }

// The current agent followed by the desktop token; false when it cannot be built.
inline bool desktop_user_agent(const wchar_t* current, std::wstring& next) noexcept {
  try {
    std::u16string agent;
    if (current != nullptr) agent = to_u16(std::wstring_view(current, std::wcslen(current)));
    next = to_wide(append_desktop_token(agent));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace detail

// Reports failure only with the diagnostic line on standard error; the engine
// keeps its agent then. Steps: controller -> core web view -> settings ->
// second-version settings (the first two released once it is held) -> read the
// agent -> write agent + token -> free the text, release the settings.
inline void append_desktop_user_agent(ICoreWebView2Controller* controller) {
  if (controller == nullptr) return detail::report_user_agent_failure();

  ICoreWebView2* core = nullptr;
  HRESULT result = controller->get_CoreWebView2(&core);
  if (FAILED(result) || core == nullptr) return detail::report_user_agent_failure();

  ICoreWebView2Settings* settings = nullptr;
  result = core->get_Settings(&settings);
  if (FAILED(result) || settings == nullptr) {
    core->Release();
    return detail::report_user_agent_failure();
  }

  ICoreWebView2Settings2* settings2 = nullptr;
  result = settings->QueryInterface(kIidCoreWebView2Settings2, reinterpret_cast<void**>(&settings2));
  core->Release();
  settings->Release();
  if (FAILED(result) || settings2 == nullptr) return detail::report_user_agent_failure();

  LPWSTR current = nullptr;
  result = settings2->get_UserAgent(&current);
  if (FAILED(result)) {
    settings2->Release();
    return detail::report_user_agent_failure();
  }

  std::wstring next;
  result = detail::desktop_user_agent(current, next) ? settings2->put_UserAgent(next.c_str())
                                                     : E_OUTOFMEMORY;
  CoTaskMemFree(current);
  settings2->Release();
  if (FAILED(result)) detail::report_user_agent_failure();
}


}  // namespace kelvor::platform::windows
