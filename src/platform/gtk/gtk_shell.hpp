// The GTK 3 + WebKitGTK window shell behind the platform seam.
//
// The backend knows the seam and the URL type only. What it needs from the
// portable core (the asset bundle, a side-effect-free reading of the
// navigation policy, the handover codec) it receives as functions, which the
// program's entry point wires to the core.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/navigation.hpp"
#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

// One answer of the local asset origin.
struct AssetReply {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

using NavigationPreview = kelvor::NavigationPreview;

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

struct Options {
  // The program's arguments, program path first (handed to a running instance).
  std::vector<std::string> args;
  // Answers a request of the local asset origin: the URL's path and the
  // requesting page's origin ("null" when unknown).
  std::function<AssetReply(const std::string& path, const std::string& origin)> serve_asset;
  // Side-effect-free reading of the navigation policy. Without it every
  // navigation the engine asks about is confirmed with the page first.
  std::function<NavigationPreview(Application&, const Url&)> preview_navigation;
  // The single-instance message codec.
  std::function<std::string(const Handover&)> encode_handover;
  std::function<std::optional<Handover>(std::string_view)> decode_handover;
};

std::unique_ptr<Builder> make_builder(Options options);

}  // namespace kelvor::platform::gtk
