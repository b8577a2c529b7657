#include <gtest/gtest.h>

#include "platform/gtk/accelerator.hpp"

namespace kelvor::platform::gtk {
namespace {

struct Case {
  const char* text;
  std::vector<guint> keys;  // shown key first
  guint modifiers;
};

TEST(Accelerator, MenuNotationToKeys) {
  const Case cases[] = {
      {"Alt+Left", {GDK_KEY_Left}, GDK_MOD1_MASK},
      {"Alt+Right", {GDK_KEY_Right}, GDK_MOD1_MASK},
      {"CmdOrCtrl+R", {GDK_KEY_r}, GDK_CONTROL_MASK},
      // "+" itself, the "=" key that carries it, and the keypad's.
      {"CmdOrCtrl+Plus", {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add}, GDK_CONTROL_MASK},
      {"CmdOrCtrl+-", {GDK_KEY_minus, GDK_KEY_KP_Subtract}, GDK_CONTROL_MASK},
      {"CmdOrCtrl+0", {GDK_KEY_0, GDK_KEY_KP_0}, GDK_CONTROL_MASK},
      {"F11", {GDK_KEY_F11}, 0},
      {"Ctrl+Shift+F2", {GDK_KEY_F2}, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"Ctrl++", {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add}, GDK_CONTROL_MASK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto bindings = parse_accelerator(c.text);
    ASSERT_EQ(bindings.size(), c.keys.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      EXPECT_EQ(bindings[i].keyval, c.keys[i]);
      EXPECT_EQ(static_cast<guint>(bindings[i].modifiers), c.modifiers);
    }
  }
}

TEST(Accelerator, UnknownTextGivesNothing) {
  for (const char* text : {"", "Hyper+X", "CmdOrCtrl+NoSuchKey", "F99", "Fx"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_accelerator(text).empty());
  }
}

}  // namespace
}  // namespace kelvor::platform::gtk
