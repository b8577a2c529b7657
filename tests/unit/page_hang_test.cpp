/*
 * Plays timed reports and answers into the hang rule and compares the actions it returns with a
 * written transcript. Each row starts with a fresh PageHang, whose state then carries from one
 * event to the next, so the order and times of a row's events matter. Every returned step is
 * turned into words and appended, which makes a missing, extra or misplaced action show up as a
 * text difference. The wording of the question put to the learner is checked apart from the
 * timing.
 */
#include "core/page_hang.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvor {
namespace {

using E = HangEvent;
// PageHang counts in microseconds; rows give seconds and are multiplied by this on the way in and
// divided by it on the way out.
constexpr std::int64_t kS = 1'000'000;

// What the learner sees after a run of the engine's reports and the
// learner's answers: each step the shell took, in order, as words.
struct Row {
  const char* name;
  std::vector<std::pair<E, std::int64_t>> events;  // at seconds
  std::string expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Words come in a fixed order and each ends with a space, so expected strings need the trailing
// space too. A step with nothing to do becomes "- ", which keeps one visible mark per event.
std::string describe(const HangStep& step) {
  std::string out;
  if (step.ask) out += "ask ";
  if (step.close_question) out += "close ";
  if (step.reload) out += "reload ";
  // Zero means no check is wanted. The division drops fractions, so 15'000'000 prints as check@15.
  if (step.check_at_us) out += "check@" + std::to_string(step.check_at_us / kS) + " ";
  return out.empty() ? "- " : out;
}

class PageHangRule : public ::testing::TestWithParam<Row> {};

TEST_P(PageHangRule, AsksOnceAfterAFewSeconds) {
  PageHang hang;
  std::string seen;
  for (const auto& [event, at] : GetParam().events) seen += describe(hang.on(event, at * kS));
  EXPECT_EQ(seen, GetParam().expected);
}

// The deadline is the first report plus five seconds: reports at 10 and 13 both give check@15. The
// report at 16 is past it and asks by itself, with no Check event needed, and the one at 19 finds
// the question already asked. Waiting at 16 moves the deadline to 46, and recovery clears it, so a
// hang at 40 is due at 45.
INSTANTIATE_TEST_SUITE_P(
    Table, PageHangRule,
    ::testing::Values(
        Row{"ShortStallAsksNothing", {{E::Unresponsive, 10}, {E::Responsive, 12}, {E::Check, 15}}, "check@15 - - "},
        Row{"AskedAfterFiveSeconds", {{E::Unresponsive, 10}, {E::Check, 15}}, "check@15 ask "},
        // WebView2 says it again every few seconds: the first report counts, the question comes once.
        Row{"RepeatedReportsAskOnce",
            {{E::Unresponsive, 10}, {E::Unresponsive, 13}, {E::Unresponsive, 16}, {E::Unresponsive, 19}},
            "check@15 check@15 ask - "},
        Row{"EarlyCheckWaitsOn", {{E::Unresponsive, 10}, {E::Check, 12}}, "check@15 check@15 "},
        Row{"RecoveryTakesTheQuestionBack", {{E::Unresponsive, 10}, {E::Check, 15}, {E::Responsive, 17}},
            "check@15 ask close "},
        Row{"ReloadEndsTheHang", {{E::Unresponsive, 10}, {E::Check, 15}, {E::Reload, 16}, {E::Check, 21}},
            "check@15 ask reload - "},
        // "Подождать": asked again only if it still hangs half a minute later.
        Row{"WaitAsksAgainMuchLater",
            {{E::Unresponsive, 10}, {E::Check, 15}, {E::Wait, 16}, {E::Unresponsive, 20}, {E::Check, 46}},
            "check@15 ask check@46 check@46 ask "},
        Row{"AnswerAfterRecoveryDoesNothing",
            {{E::Unresponsive, 10}, {E::Check, 15}, {E::Responsive, 16}, {E::Reload, 17}, {E::Wait, 17}},
            "check@15 ask close - - "},
        Row{"NewHangAfterRecoveryCountsAnew",
            {{E::Unresponsive, 10}, {E::Responsive, 11}, {E::Unresponsive, 40}, {E::Check, 45}},
            "check@15 - check@45 ask "},
        Row{"ResponsiveWithoutHangIsNothing", {{E::Responsive, 5}, {E::Check, 9}}, "- - "}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Reloading may lose what was typed, so the detail has to say so and the default button must not
// be the one that reloads.
TEST(PageHangQuestion, WaitIsTheSafeAnswer) {
  const platform::Question q = hang_question();
  EXPECT_EQ(q.title, "Страница не отвечает");
  EXPECT_EQ(q.no, "Подождать");
  EXPECT_EQ(q.yes, "Перезагрузить");
  EXPECT_FALSE(q.yes_by_default);
  EXPECT_NE(q.detail.find("может пропасть"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
