// A page's own fullscreen (a video): not the window's. While it lasts the
// monitor is covered as the shell's own change, and the window's geometry
// is what it was before.
#pragma once

#include <optional>
#include <utility>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class PageFullscreen {
 public:
  explicit PageFullscreen(ShellWindow& window) : window_(window) {}
  PageFullscreen(const PageFullscreen&) = delete;
  PageFullscreen& operator=(const PageFullscreen&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);
  bool on() const { return on_; }
  // The window's geometry from before the page's fullscreen, while it lasts.
  const std::optional<std::pair<Size, Position>>& held() const { return held_; }

 private:
  // The page's element goes fullscreen or leaves it.
  void change(bool on);
  ShellWindow& window_;
  bool on_ = false;
  std::optional<std::pair<Size, Position>> held_;
};

}  // namespace kelvor::platform::win32
