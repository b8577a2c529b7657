// Accelerators in the menu model's notation as Windows keys, and the
// shortcut text shown beside a menu label.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accelerator.hpp"

namespace kelvor::platform::win32 {

struct KeyChord {
  std::uint16_t virtual_key = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool operator==(const KeyChord&) const = default;
};

struct Accelerator {
  std::vector<KeyChord> chords;  // the first is the one shown; others are further keys
  std::string label;             // Windows form: "Ctrl+R", "Alt+Left", "Ctrl++", "F11"
};

// Nothing for a key this backend does not know, or the Windows key as a
// modifier (the system keeps it).
std::optional<Accelerator> windows_keys(const ParsedAccelerator& accelerator);
std::optional<Accelerator> windows_keys(std::string_view text);

}  // namespace kelvor::platform::win32
