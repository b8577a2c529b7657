#include "core/app_config.hpp"

#include "kelvor/config.hpp"

namespace kelvor {

AppConfig materialise_config() {
  AppConfig config;
  config.identity.product_name = std::string(config::PRODUCT_NAME);
  config.identity.version = std::string(config::PRODUCT_VERSION);
  config.identity.identifier = std::string(config::APP_IDENTIFIER);
  config.identity.package_name = std::string(config::PACKAGE_NAME);
  config.identity.package_description = std::string(config::PACKAGE_DESCRIPTION);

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
