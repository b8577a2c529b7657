// The menu model's accelerator notation ("CmdOrCtrl+Plus", "Alt+Left",
// "F11"), read once for every backend. A backend maps the key token to its
// own key codes and may refuse a key or modifier it cannot bind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvor::platform {

struct ParsedAccelerator {
  bool ctrl = false;   // "CmdOrCtrl" is Ctrl on both supported systems
  bool alt = false;
  bool shift = false;
  bool super = false;
  // One spelling per key: "A".."Z", "0".."9", "F1".."F24", "Plus", "Left",
  // "Right", "Up", "Down", "Escape", "Enter", "Space", "Tab", "Backspace",
  // "Delete", "Home", "End", "PageUp", "PageDown", or one printable ASCII
  // character other than a letter or digit ("-", "=", ",").
  std::string key;
  bool operator==(const ParsedAccelerator&) const = default;
};

// Names are matched without regard to case; a trailing "+" is the key itself
// ("Ctrl++"). Nothing for an unknown modifier or key, or an empty text.
std::optional<ParsedAccelerator> parse_accelerator(std::string_view text);

}  // namespace kelvor::platform
