// The menu model's accelerators as Windows keys and shortcut labels, one
// named row per accelerator.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "check.hpp"
#include "platform/win32/accelerator.hpp"

namespace {

using kelvor::platform::win32::Accelerator;
using kelvor::platform::win32::windows_keys;

struct Row {
  const char* name;
  const char* text;
  const char* label;  // nullptr: refused
  std::vector<std::uint16_t> keys;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
};

// One line per row, so that a failure names the row and shows every field.
std::string render(const char* name, const std::optional<Accelerator>& a) {
  std::string out = std::string(name) + ":";
  if (!a) return out + " refused";
  out += " \"" + a->label + "\"";
  for (const auto& chord : a->chords) {
    char key[8];
    std::snprintf(key, sizeof key, "%02X", chord.virtual_key);
    out += std::string(" ") + (chord.ctrl ? "C" : "") + (chord.alt ? "A" : "") + (chord.shift ? "S" : "") + key;
  }
  return out;
}

std::optional<Accelerator> expected(const Row& row) {
  if (!row.label) return std::nullopt;
  Accelerator a;
  a.label = row.label;
  for (std::uint16_t key : row.keys) a.chords.push_back({key, row.ctrl, row.alt, row.shift});
  return a;
}

TEST_CASE(notation_to_virtual_keys) {
  const Row rows[] = {
      {"reload", "CmdOrCtrl+R", "Ctrl+R", {'R'}, true},
      {"back", "Alt+Left", "Alt+Left", {VK_LEFT}, false, true},
      {"forward", "Alt+Right", "Alt+Right", {VK_RIGHT}, false, true},
      // The key that carries "+" and the keypad's.
      {"zoom_in", "CmdOrCtrl+Plus", "Ctrl++", {VK_OEM_PLUS, VK_ADD}, true},
      {"zoom_in_plus_sign", "Ctrl++", "Ctrl++", {VK_OEM_PLUS, VK_ADD}, true},
      {"zoom_out", "CmdOrCtrl+-", "Ctrl+-", {VK_OEM_MINUS, VK_SUBTRACT}, true},
      {"zoom_reset", "CmdOrCtrl+0", "Ctrl+0", {'0', VK_NUMPAD0}, true},
      {"fullscreen", "F11", "F11", {VK_F11}},
      {"lower_case_letter", "ctrl+shift+r", "Ctrl+Shift+R", {'R'}, true, false, true},
      {"modifiers_in_windows_order", "Shift+Alt+Ctrl+F24", "Ctrl+Alt+Shift+F24", {VK_F24}, true, true, true},
      {"named_key", "Alt+PageDown", "Alt+PgDn", {VK_NEXT}, false, true},
      {"escape", "Esc", "Esc", {VK_ESCAPE}},
      {"comma", "Ctrl+,", "Ctrl+,", {VK_OEM_COMMA}, true},
      // The Windows key belongs to the system; keys whose virtual key moves
      // with the keyboard layout are not bound.
      {"windows_key", "Super+R", nullptr, {}},
      {"layout_dependent_key", "Ctrl+/", nullptr, {}},
      {"unknown_key", "CmdOrCtrl+NoSuchKey", nullptr, {}},
  };
  for (const Row& row : rows) {
    CHECK_EQ(render(row.name, windows_keys(row.text)), render(row.name, expected(row)));
  }
}

}  // namespace

int main(int argc, char** argv) { return kelvor::test::run_all(argc, argv); }
