// Accelerators in the menu model's notation turned into GTK key bindings.

#include "platform/gtk/accelerator.hpp"

#include <array>
#include <string_view>

namespace kelvor::platform::gtk {
namespace {

// Turns a parsed accelerator into GDK key values, each paired with the same modifier mask. The
// text overload parses first and hands over to the other, which asks keys_for for the key values
// and keeps their order, so the main key stays first. Failure at any stage shows as an empty list,
// not as an error.
struct Named {
  std::string_view key;
  guint keyval;
};

constexpr std::array kNamed{
    Named{"Left", GDK_KEY_Left},           Named{"Right", GDK_KEY_Right},
    Named{"Up", GDK_KEY_Up},               Named{"Down", GDK_KEY_Down},
    Named{"Escape", GDK_KEY_Escape},       Named{"Enter", GDK_KEY_Return},
    Named{"Space", GDK_KEY_space},         Named{"Tab", GDK_KEY_Tab},
    Named{"Backspace", GDK_KEY_BackSpace}, Named{"Delete", GDK_KEY_Delete},
    Named{"Home", GDK_KEY_Home},           Named{"End", GDK_KEY_End},
    Named{"PageUp", GDK_KEY_Page_Up},      Named{"PageDown", GDK_KEY_Page_Down},
    Named{"=", GDK_KEY_equal},
};

// The keys of one key token: the main key first, then its alternatives.
std::vector<guint> keys_for(const std::string& key) {
  // Keys with more than one key value are handled before the table, whose entries hold just one.
  if (key == "Plus") return {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add};
  if (key == "-") return {GDK_KEY_minus, GDK_KEY_KP_Subtract};
  for (const Named& n : kNamed) {
    if (n.key == key) return {n.keyval};
  }
  // The length test keeps the letter "F" out. F1 to F24 have consecutive key values, so "F5" is
  // GDK_KEY_F1 + 4.
  if (key.size() > 1 && key[0] == 'F') {
    guint number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return {};
      number = number * 10 + static_cast<guint>(c - '0');
    }
    if (number < 1 || number > 24) return {};
    return {GDK_KEY_F1 + number - 1};
  }
  if (key.size() != 1) return {};
  const char c = key[0];
  if (c >= '0' && c <= '9') {
    // A digit binds both the main row and the keypad: "7" gives GDK_KEY_7 and GDK_KEY_KP_7.
    return {static_cast<guint>(GDK_KEY_0 + (c - '0')), static_cast<guint>(GDK_KEY_KP_0 + (c - '0'))};
  }
  // The token is upper case but the key value is the lower-case one; Shift is expressed by the
  // modifier mask alone.
  if (c >= 'A' && c <= 'Z') return {static_cast<guint>(GDK_KEY_a + (c - 'A'))};
  // Going through unsigned char keeps a negative char from being sign-extended into a huge code
  // point.
  return {gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c)))};
}

}  // namespace

std::vector<KeyBinding> key_bindings(const ParsedAccelerator& accelerator) {
  guint modifiers = 0;
  if (accelerator.ctrl) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  std::vector<KeyBinding> bindings;
  for (guint keyval : keys_for(accelerator.key)) {
    // Values that stand for no key are dropped, so the list can be shorter than what keys_for
    // returned.
    if (keyval == 0 || keyval == GDK_KEY_VoidSymbol) continue;
    bindings.push_back({keyval, static_cast<GdkModifierType>(modifiers)});
  }
  return bindings;
}

std::vector<KeyBinding> key_bindings(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  return parsed ? key_bindings(*parsed) : std::vector<KeyBinding>{};
}

}  // namespace kelvor::platform::gtk
