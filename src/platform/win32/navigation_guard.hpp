// The window's navigations: each one the page or the shell starts is judged
// by the navigation policy as it starts, and what came of it is told to the
// shell as it completes; new windows and titles go the same way.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class NavigationGuard {
 public:
  explicit NavigationGuard(ShellWindow& window) : window_(window) {}
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);
  // The kept top-level navigations under way, by the engine's id.
  const std::map<UINT64, Url>& kept() const { return navigations_; }
  // The page a new engine loads again: the last kept page that loaded.
  const std::wstring& last_page() const { return last_page_; }
  // One more at each page that loads.
  std::uint64_t page() const { return page_; }
  // The last navigation the learner started.
  const std::wstring& clicked_uri() const { return clicked_uri_; }
  // The engine died: its navigations with it.
  void engine_gone() { navigations_.clear(); }

 private:
  friend struct NavigationEvents;
  ShellWindow& window_;
  std::map<UINT64, Url> navigations_;
  std::uint64_t page_ = 0;
  std::wstring clicked_uri_;
  std::wstring last_page_;
};

}  // namespace kelvor::platform::win32
