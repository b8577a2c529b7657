// The menu model's accelerator notation, one named row per spelling.

#include "platform/accelerator.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace kelvor::platform {
namespace {

// Runs parse_accelerator over a table of spellings and compares each result with the expected one.
// Accepted rows build that value with key(), refused rows hold nullopt. A row's name becomes the
// suffix of its test's name, so it has to be unique and use only ASCII letters, digits and
// underscores.
struct Row {
  const char* name;
  const char* text;
  std::optional<ParsedAccelerator> parsed;  // nothing: refused
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; the quotes keep
// an empty or blank text visible.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name << " \"" << row.text << "\""; }

// The flags are positional, in the order ctrl, alt, shift, super: key("Left", false, true) is
// Alt+Left.
ParsedAccelerator key(std::string k, bool ctrl = false, bool alt = false, bool shift = false,
                      bool super = false) {
  // This order has to match the members of ParsedAccelerator; the four flags are all bool, so a
  // swap would still compile.
  return {ctrl, alt, shift, super, std::move(k)};
}

class AcceleratorNotation : public ::testing::TestWithParam<Row> {};

TEST_P(AcceleratorNotation, ParsesToModifiersAndOneKeySpelling) {
  const Row& row = GetParam();
  // Compares optionals, so a refused row passes only if the parser returns nothing too.
  EXPECT_EQ(parse_accelerator(row.text), row.parsed);
}

// A plus sign is both separator and key: "Ctrl++" expects ctrl with Plus, while "Ctrl+" is refused
// for lack of a key. CommandOrControl and Control set the same flag, so naming both changes
// nothing. F24 is accepted, F0 and F25 are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceleratorNotation,
    ::testing::Values(
        // The menu model's own entries.
        Row{"reload", "CmdOrCtrl+R", key("R", true)},
        Row{"back", "Alt+Left", key("Left", false, true)},
        Row{"forward", "Alt+Right", key("Right", false, true)},
        Row{"zoom_in", "CmdOrCtrl+Plus", key("Plus", true)},
        Row{"zoom_out", "CmdOrCtrl+-", key("-", true)},
        Row{"zoom_reset", "CmdOrCtrl+0", key("0", true)},
        Row{"fullscreen", "F11", key("F11")},
        // Spellings that name the same key or modifier.
        Row{"plus_sign_as_key", "Ctrl++", key("Plus", true)},
        Row{"plus_sign_alone", "+", key("Plus")},
        Row{"minus_by_name", "Ctrl+Minus", key("-", true)},
        Row{"equal_by_name", "Ctrl+Equal", key("=", true)},
        Row{"lower_case_letter", "ctrl+shift+r", key("R", true, false, true)},
        Row{"lower_case_name", "alt+pageup", key("PageUp", false, true)},
        Row{"esc", "Esc", key("Escape")},
        Row{"return", "Return", key("Enter")},
        Row{"control_long_form", "CommandOrControl+Control+W", key("W", true)},
        Row{"option_is_alt", "Option+Up", key("Up", false, true)},
        Row{"command_is_super", "Cmd+Space", key("Space", false, false, false, true)},
        Row{"all_modifiers", "Ctrl+Alt+Shift+Super+Delete", key("Delete", true, true, true, true)},
        Row{"function_key_bounds", "Shift+F24", key("F24", false, false, true)},
        Row{"punctuation", "Ctrl+,", key(",", true)},
        // Refused: nothing a backend could bind.
        Row{"empty", "", std::nullopt},
        Row{"unknown_modifier", "Hyper+X", std::nullopt},
        Row{"unknown_key", "CmdOrCtrl+NoSuchKey", std::nullopt},
        Row{"modifier_without_key", "Ctrl+", std::nullopt},
        Row{"modifier_alone", "Ctrl", std::nullopt},
        Row{"function_key_past_range", "F25", std::nullopt},
        Row{"function_key_zero", "F0", std::nullopt},
        Row{"function_key_not_a_number", "Fx", std::nullopt},
        Row{"space_character", "Ctrl+ ", std::nullopt},
        Row{"non_ascii_byte", "Ctrl+\xC3\xA9", std::nullopt},
        Row{"control_character", "Ctrl+\t", std::nullopt}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::platform
