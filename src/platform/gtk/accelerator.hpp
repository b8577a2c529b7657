// Accelerators in the menu model's notation ("CmdOrCtrl+Plus", "Alt+Left",
// "F11") turned into GTK key bindings. The first binding is the one shown
// beside the label; the others are further physical keys for the same
// command (the "=" key that carries "+", the keypad keys).
#pragma once

#include <gdk/gdk.h>

#include <string>
#include <vector>

namespace kelvor::platform::gtk {

struct KeyBinding {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
};

// Empty when the text names no key this backend knows.
std::vector<KeyBinding> parse_accelerator(const std::string& text);

}  // namespace kelvor::platform::gtk
