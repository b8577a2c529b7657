// Accelerators in the menu model's notation turned into GTK key bindings.
// The first binding is the one shown beside the label; the others are
// further physical keys for the same command (the "=" key that carries "+",
// the keypad keys).
#pragma once

#include <gdk/gdk.h>

#include <string_view>
#include <vector>

#include "platform/accelerator.hpp"

namespace kelvor::platform::gtk {

struct KeyBinding {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// Empty when the text names no key this backend knows.
std::vector<KeyBinding> key_bindings(const ParsedAccelerator& accelerator);
std::vector<KeyBinding> key_bindings(std::string_view text);

}  // namespace kelvor::platform::gtk
