// Downloads of one window: judged by the shell's hooks (who started them,
// the navigation policy, a page's automatic downloads), saved in the user's
// Downloads folder under a name of their own.
#pragma once

#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class Downloads {
 public:
  explicit Downloads(ShellWindow& window) : window_(window) {}
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);
  // A message of the program's loop: whether it is one of the page's (the
  // engine's window inside this one), telling the learner's click, key press
  // or touch on the page to the shell.
  bool take_input(const MSG& msg);

 private:
  friend struct DownloadEvents;
  void save(ICoreWebView2DownloadStartingEventArgs* args);
  void answered(bool yes);
  ShellWindow& window_;
  // Downloads held for the learner's answer about a page's automatic downloads.
  struct Held {
    ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  std::vector<Held> held_;
};

}  // namespace kelvor::platform::win32
