// Accelerators in the menu model's notation as Windows virtual keys, and the
// shortcut text beside a menu label.

#include "platform/win32/accelerator.hpp"

#include <windows.h>

#include <array>

namespace kelvor::platform::win32 {
namespace {

// The views may point into the string given to key_for, so a Key must not outlive that string.
struct Key {
  std::string_view key;
  std::string_view shown;
  std::uint16_t main;
  // Zero means that no second key produces this one.
  std::uint16_t keypad = 0;
};

// Only keys whose virtual key is the same on every keyboard layout.
constexpr std::array kKeys{
    Key{"Plus", "+", VK_OEM_PLUS, VK_ADD},
    Key{"-", "-", VK_OEM_MINUS, VK_SUBTRACT},
    Key{"=", "=", VK_OEM_PLUS},
    Key{",", ",", VK_OEM_COMMA},
    Key{".", ".", VK_OEM_PERIOD},
    Key{"Left", "Left", VK_LEFT},
    Key{"Right", "Right", VK_RIGHT},
    Key{"Up", "Up", VK_UP},
    Key{"Down", "Down", VK_DOWN},
    Key{"Escape", "Esc", VK_ESCAPE},
    Key{"Enter", "Enter", VK_RETURN},
    Key{"Space", "Space", VK_SPACE},
    Key{"Tab", "Tab", VK_TAB},
    Key{"Backspace", "Backspace", VK_BACK},
    Key{"Delete", "Del", VK_DELETE},
    Key{"Home", "Home", VK_HOME},
    Key{"End", "End", VK_END},
    Key{"PageUp", "PgUp", VK_PRIOR},
    Key{"PageDown", "PgDn", VK_NEXT},
};

// Table names are tried first, then single letters, digits and function keys. "Plus" and "=" share
// a main key, so with the same modifiers their first chords are equal.
std::optional<Key> key_for(const std::string& key) {
  for (const Key& k : kKeys) {
    if (k.key == key) return k;
  }
  // Virtual keys of letters and digits equal their ASCII codes; a lowercase letter finds no key
  // here.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') {
    return Key{key, key, static_cast<std::uint16_t>(key[0])};
  }
  // "7" gives the code of '7' and, for the keypad, VK_NUMPAD0 + 7.
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') {
    return Key{key, key, static_cast<std::uint16_t>(key[0]),
               static_cast<std::uint16_t>(VK_NUMPAD0 + (key[0] - '0'))};
  }
  // The length test leaves a lone "F" to the letter case above.
  if (key.size() > 1 && key[0] == 'F') {
    int number = 0;
    for (char c : std::string_view(key).substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 24) return std::nullopt;
    // "F11" gives number 11 and so VK_F1 + 10, which is VK_F11; "F0" and "F25" were refused above.
    return Key{key, key, static_cast<std::uint16_t>(VK_F1 + number - 1)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> windows_keys(const ParsedAccelerator& accelerator) {
  if (accelerator.super) return std::nullopt;
  const auto key = key_for(accelerator.key);
  if (!key) return std::nullopt;
  KeyChord chord;
  chord.ctrl = accelerator.ctrl;
  chord.alt = accelerator.alt;
  chord.shift = accelerator.shift;
  Accelerator out;
  if (chord.ctrl) out.label += "Ctrl+";
  if (chord.alt) out.label += "Alt+";
  if (chord.shift) out.label += "Shift+";
  out.label += key->shown;
  // The main key goes first because the first chord is the one shown. Ctrl with "Plus" gives the
  // label "Ctrl++" and two chords, VK_OEM_PLUS and VK_ADD, both with ctrl set.
  for (std::uint16_t vk : {key->main, key->keypad}) {
    if (vk == 0) continue;
    chord.virtual_key = vk;
    out.chords.push_back(chord);
  }
  return out;
}

// Text that does not parse and a key without a Windows equivalent both give nothing, so a caller
// cannot tell them apart.
std::optional<Accelerator> windows_keys(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  return parsed ? windows_keys(*parsed) : std::nullopt;
}

}  // namespace kelvor::platform::win32
