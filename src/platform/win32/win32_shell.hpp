// The Win32 + WebView2 window shell behind the platform seam.
//
// The backend knows the seam and the URL type. What it needs from the
// portable core (the asset bundle) it receives as a function that the
// program's entry point wires to the core.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace kelvor::platform::win32 {

// One answer of the local asset origin.
struct AssetReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Options {
  // Answers a request of the local asset origin: the URL's path and the
  // requesting page's origin ("null" when unknown).
  std::function<AssetReply(const std::string& path, const std::string& origin)> serve_asset;
};

std::unique_ptr<Builder> make_builder(Options options);

}  // namespace kelvor::platform::win32
