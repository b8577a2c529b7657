#include "accelerator.hpp"

#include <windows.h>

namespace kelvor::platform::win32 {
namespace {

struct Key {
  std::string_view name;
  std::string_view shown;
  std::vector<std::uint16_t> keys;  // the main key, then the keypad's
};

const std::vector<Key>& keys() {
  static const std::vector<Key> table{
      {"Left", "Left", {VK_LEFT}},
      {"Right", "Right", {VK_RIGHT}},
      {"Plus", "+", {VK_OEM_PLUS, VK_ADD}},
      {"-", "-", {VK_OEM_MINUS, VK_SUBTRACT}},
      {"F11", "F11", {VK_F11}},
  };
  return table;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  KeyChord chord;
  std::string shown;
  for (;;) {
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos || plus == 0) break;
    const std::string_view modifier = text.substr(0, plus);
    if (modifier == "CmdOrCtrl" || modifier == "Ctrl" || modifier == "Control") {
      chord.ctrl = true;
      shown += "Ctrl+";
    } else if (modifier == "Alt") {
      chord.alt = true;
      shown += "Alt+";
    } else if (modifier == "Shift") {
      chord.shift = true;
      shown += "Shift+";
    } else {
      return std::nullopt;
    }
    text.remove_prefix(plus + 1);
  }
  Accelerator out;
  if (text.size() == 1 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= '0' && text[0] <= '9'))) {
    chord.virtual_key = static_cast<std::uint16_t>(text[0]);
    out.chords.push_back(chord);
    if (text[0] >= '0' && text[0] <= '9') {
      KeyChord keypad = chord;
      keypad.virtual_key = static_cast<std::uint16_t>(VK_NUMPAD0 + (text[0] - '0'));
      out.chords.push_back(keypad);
    }
    out.label = shown + std::string(text);
    return out;
  }
  for (const Key& key : keys()) {
    if (key.name != text) continue;
    for (std::uint16_t vk : key.keys) {
      KeyChord c = chord;
      c.virtual_key = vk;
      out.chords.push_back(c);
    }
    out.label = shown + std::string(key.shown);
    return out;
  }
  return std::nullopt;
}

}  // namespace kelvor::platform::win32
