// The GTK 3 + WebKitGTK window shell behind the platform seam. Everything it
// needs of the shell's logic arrives through the seam (platform.hpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace kelvor::platform::gtk {

// `args` are the program's arguments, program path first; they only travel
// to an instance that is already running.
std::unique_ptr<Builder> make_builder(std::vector<std::string> args);

}  // namespace kelvor::platform::gtk
