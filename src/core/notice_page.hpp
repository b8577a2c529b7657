// The local page that stands in for one the window could not show.
#pragma once

#include <string>

namespace kelvor {

// A heading, a plain-Russian explanation and one button that loads
// `retry_uri` again.
struct Notice {
  std::string title;
  std::string text;
  std::string button;
  std::string retry_uri;
  bool operator==(const Notice&) const = default;
};

// The notice as a whole document, everything it shows escaped.
std::string notice_page(const Notice& notice);

}  // namespace kelvor
