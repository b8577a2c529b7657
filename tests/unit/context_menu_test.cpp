// The page's context menu as the learner reads it: every item the engine
// offers under a Russian label, or left out.
#include "core/context_menu.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

using platform::ContextAction;

struct Row {
  const char* name;
  ContextAction action;
  std::string engine_label;
  std::optional<std::string> expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ContextMenuLabels : public ::testing::TestWithParam<Row> {};

TEST_P(ContextMenuLabels, AsShown) {
  EXPECT_EQ(context_menu_label(GetParam().action, GetParam().engine_label), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContextMenuLabels,
    ::testing::Values(Row{"Copy", ContextAction::Copy, "Copy", "Копировать"},
                      Row{"CopyLink", ContextAction::CopyLink, "Copy Link", "Копировать адрес ссылки"},
                      Row{"Reload", ContextAction::Reload, "Reload", "Обновить"},
                      Row{"SpellingGuessKeepsItsWord", ContextAction::SpellingGuess, "молоко", "молоко"},
                      // "Copy Link with Highlight" and the like: the engine's own words.
                      Row{"EnginesOwnItemLeftOut", ContextAction::Other, "Copy Link with Highlight", std::nullopt},
                      Row{"InputMethodsLeftOut", ContextAction::InputMethods, "Input Methods", std::nullopt},
                      Row{"UnicodeControlLeftOut", ContextAction::UnicodeControl, "Insert Unicode Control Character",
                          std::nullopt}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// No label of the shell's is left in English.
TEST(ContextMenuLabels, EveryShownLabelIsRussian) {
  for (int i = 0; i <= static_cast<int>(ContextAction::Other); ++i) {
    const auto action = static_cast<ContextAction>(i);
    if (action == ContextAction::SpellingGuess) continue;
    const auto label = context_menu_label(action, "English");
    if (!label) continue;
    EXPECT_FALSE(label->empty()) << "action " << i;
    for (char c : *label) EXPECT_FALSE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << "action " << i << ": " << *label;
  }
}

}  // namespace
}  // namespace kelvor
