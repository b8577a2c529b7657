// The application configuration as the program uses it: compiled in, built
// once at start-up, never read from disk and never changed afterwards.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kelvor {

struct AppConfig {
  // Exactly one entry, "main"; the set-up hook creates the window from it
  // after adding its start-up script and hooks.
  std::vector<platform::WindowEntry> windows;
};

// Builds the configuration from the deployment values compiled into the program.
AppConfig materialise_config();

}  // namespace kelvor
