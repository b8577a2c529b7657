// The menu model's accelerators as GTK key bindings, one row per accelerator.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/gtk/accelerator.hpp"

namespace kelvor::platform::gtk {
namespace {

// Checks how key_bindings turns accelerator text into GTK key values and modifiers. Each row runs
// as a test of its own and compares the bindings in order, so a changed order fails as much as a
// missing key. One modifier mask is expected on all bindings of a row, and an unknown modifier or
// key must give no bindings.
struct Row {
  const char* name;
  const char* text;
  std::vector<guint> keys;  // shown key first; none: refused
  guint modifiers;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name << " \"" << row.text << "\""; }

class GtkKeys : public ::testing::TestWithParam<Row> {};

TEST_P(GtkKeys, NotationToKeyvals) {
  const Row& row = GetParam();
  const auto bindings = key_bindings(std::string_view(row.text));
  // Ends the test on a mismatch, so the loop cannot index past row.keys. For a refused row both
  // sizes are 0 and the loop, with its modifier check, does not run.
  ASSERT_EQ(bindings.size(), row.keys.size());
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    EXPECT_EQ(bindings[i].keyval, row.keys[i]);
    EXPECT_EQ(static_cast<guint>(bindings[i].modifiers), row.modifiers);
  }
}

// The row's name becomes part of the test's name, so it must be unique here and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, GtkKeys,
    ::testing::Values(
        Row{"back", "Alt+Left", {GDK_KEY_Left}, GDK_MOD1_MASK},
        Row{"forward", "Alt+Right", {GDK_KEY_Right}, GDK_MOD1_MASK},
        Row{"reload", "CmdOrCtrl+R", {GDK_KEY_r}, GDK_CONTROL_MASK},
        // "+" itself, the "=" key that carries it, and the keypad's.
        Row{"zoom_in", "CmdOrCtrl+Plus", {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add}, GDK_CONTROL_MASK},
        Row{"zoom_out", "CmdOrCtrl+-", {GDK_KEY_minus, GDK_KEY_KP_Subtract}, GDK_CONTROL_MASK},
        Row{"zoom_reset", "CmdOrCtrl+0", {GDK_KEY_0, GDK_KEY_KP_0}, GDK_CONTROL_MASK},
        Row{"fullscreen", "F11", {GDK_KEY_F11}, 0},
        Row{"two_modifiers", "Ctrl+Shift+F2", {GDK_KEY_F2}, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        Row{"plus_sign", "Ctrl++", {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add}, GDK_CONTROL_MASK},
        Row{"super_and_named_key", "Super+PageDown", {GDK_KEY_Page_Down}, GDK_SUPER_MASK},
        Row{"enter", "Alt+Return", {GDK_KEY_Return}, GDK_MOD1_MASK},
        Row{"punctuation", "Ctrl+,", {GDK_KEY_comma}, GDK_CONTROL_MASK},
        Row{"unknown_modifier", "Hyper+X", {}, 0},
        Row{"unknown_key", "CmdOrCtrl+NoSuchKey", {}, 0}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::platform::gtk
