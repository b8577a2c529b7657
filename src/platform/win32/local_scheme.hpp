// The local asset origin, answered from the shell's bundle for the shell's
// own pages only; every other form of the reserved host is refused here
// rather than reach the network.
#pragma once

#include <string>

#include "platform/platform.hpp"
#include "platform/win32/com.hpp"

namespace kelvor::platform::win32 {

class ShellWindow;

// "http://" and the local asset host.
std::wstring local_origin();

class LocalScheme {
 public:
  explicit LocalScheme(ShellWindow& window) : window_(window) {}
  LocalScheme(const LocalScheme&) = delete;
  LocalScheme& operator=(const LocalScheme&) = delete;

  // The filters of the reserved host and the handler of their requests.
  Status attach(const ComPtr<ICoreWebView2>& core);

 private:
  friend struct LocalSchemeEvents;
  // Whether a request for the local origin is answered from the bundle: the
  // served form, asked for by the shell's own page.
  bool serves_bundle(const Url& url, ICoreWebView2WebResourceRequestedEventArgs* args);
  ShellWindow& window_;
};

}  // namespace kelvor::platform::win32
