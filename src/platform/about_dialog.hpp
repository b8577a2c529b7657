// The texts of the dialog a menu facility shows for its About item, the same
// on every platform.
#pragma once

#include <string>

#include "platform/platform.hpp"

namespace kelvor::platform {

inline std::string about_dialog_title(const AboutMetadata& about) { return "About " + about.name; }

// Each line ends with a line break, the last one included.
inline std::string about_dialog_text(const AboutMetadata& about) {
  return "Name: " + about.name + "\nVersion: " + about.version + "\n";
}

}  // namespace kelvor::platform
