// The compiled configuration: the main window's entry (label, start page, title,
// size, background) built from the deployment values.

#include "core/app_config.hpp"

#include "kelvor/config.hpp"

namespace kelvor {

AppConfig materialise_config() {
  AppConfig config;
  platform::WindowEntry main;
  main.label = std::string(platform::kMainWindow);
  main.start_path = "index.html";
  main.title = std::string(config::PRODUCT_NAME);
  main.width = 1280;
  main.height = 820;
  main.min_width = 960;
  main.min_height = 640;
  main.centered = true;
  main.visible = false;
  // The start page's own background, so nothing flashes before it paints.
  main.background_rgba[0] = 0x0B;
  main.background_rgba[1] = 0x0F;
  main.background_rgba[2] = 0x1A;
  main.background_rgba[3] = 0xFF;
  main.devtools = false;
  config.windows.push_back(std::move(main));
  return config;
}

}  // namespace kelvor
