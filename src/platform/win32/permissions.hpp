// A page's requests for devices and notifications, carried to the shell's
// permission hook and its answer carried out.
#pragma once

#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

class Permissions {
 public:
  explicit Permissions(ShellWindow& window) : window_(window) {}
  Permissions(const Permissions&) = delete;
  Permissions& operator=(const Permissions&) = delete;

  void attach(const ComPtr<ICoreWebView2>& core);

 private:
  friend struct PermissionEvents;
  ShellWindow& window_;
};

}  // namespace kelvor::platform::win32
