// An engine process that ended without being asked to: the page's process
// is answered with a reload or a page of the shell's, the browser process
// with a new engine in the same window, at the page it showed.
#pragma once

#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class CrashRecovery {
 public:
  explicit CrashRecovery(ShellWindow& window) : window_(window) {}
  CrashRecovery(const CrashRecovery&) = delete;
  CrashRecovery& operator=(const CrashRecovery&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);
  // The engine's browser process is gone: a new engine in this window, at the page it showed.
  void recreate_engine();

 private:
  friend struct CrashEvents;
  ShellWindow& window_;
};

}  // namespace kelvor::platform::win32
