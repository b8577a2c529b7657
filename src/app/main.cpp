// kelvor-desktop: the shell over GTK 3 and WebKitGTK. Takes no options; any
// arguments only travel to an instance that is already running.
#include "core/asset_bundle.hpp"
#include "core/handover.hpp"
#include "core/navigation.hpp"
#include "core/shell.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace gtk = kelvor::platform::gtk;

int main(int argc, char** argv) {
  gtk::Options options;
  options.args.assign(argv, argv + argc);
  options.serve_asset = [](const std::string& path, const std::string& origin) {
    kelvor::AssetResponse r = kelvor::serve_asset(path, origin);
    return gtk::AssetReply{r.status, std::move(r.content_type), std::move(r.body), std::move(r.headers)};
  };
  options.preview_navigation = kelvor::preview_navigation;
  options.encode_handover = [](const gtk::Handover& h) { return kelvor::encode_handover(h.cwd, h.args); };
  options.decode_handover = [](std::string_view message) -> std::optional<gtk::Handover> {
    auto h = kelvor::decode_handover(kelvor::kHandoverType, message);
    if (!h) return std::nullopt;
    return gtk::Handover{std::move(h->args), std::move(h->cwd)};
  };
  auto builder = gtk::make_builder(std::move(options));
  return kelvor::run(*builder);
}
