// kelvor-desktop.exe: the shell over Win32 and WebView2. Takes no options; any
// arguments only travel to an instance that is already running.
#include "core/asset_bundle.hpp"
#include "core/shell.hpp"
#include "win32_shell.hpp"

namespace win32 = kelvor::platform::win32;

int main() {
  win32::Options options;
  options.serve_asset = [](const std::string& path, const std::string& origin) {
    kelvor::AssetResponse r = kelvor::serve_asset(path, origin);
    return win32::AssetReply{r.status, std::move(r.content_type), std::move(r.body), std::move(r.headers)};
  };
  auto builder = win32::make_builder(std::move(options));
  return kelvor::run(*builder);
}
