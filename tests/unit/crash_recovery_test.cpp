// The crash rule: a reload, or the notice for a second crash within the minute.

#include "core/crash_recovery.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

// Checks when a crashed web process gets a reload and when it gets the notice. The table feeds
// crash_response pairs of times in microseconds, and the last test drives one CrashRecovery object
// through four crashes, where an answer depends on the crash before.
constexpr std::int64_t s = 1'000'000;

struct Row {
  const char* name;
  std::int64_t now, last;
  CrashResponse expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class CrashRule : public ::testing::TestWithParam<Row> {};

TEST_P(CrashRule, SecondCrashSoonAfterTheFirstShowsTheNotice) {
  EXPECT_EQ(crash_response(GetParam().now, GetParam().last), GetParam().expected);
}

// A last of 0 stands for no earlier crash. The window is half open: a gap of kCrashLoopWindowUs -
// 1 still shows the page, a gap of exactly kCrashLoopWindowUs reloads.
INSTANTIATE_TEST_SUITE_P(
    Table, CrashRule,
    ::testing::Values(Row{"FirstCrashEver", 500 * s, 0, CrashResponse::Reload},
                      Row{"SecondWithinASecond", 501 * s, 500 * s, CrashResponse::ShowPage},
                      Row{"JustInsideTheWindow", 500 * s + kCrashLoopWindowUs - 1, 500 * s, CrashResponse::ShowPage},
                      Row{"AtTheWindowsEnd", 500 * s + kCrashLoopWindowUs, 500 * s, CrashResponse::Reload},
                      Row{"LongAfter", 5000 * s, 500 * s, CrashResponse::Reload}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Each crash counts, the ones answered with the notice too.
TEST(CrashRecoveryTest, RemembersEveryCrash) {
  CrashRecovery crashes;
  EXPECT_EQ(crashes.web_process_ended("https://kelvor.ru/a", 10 * s).response, CrashResponse::Reload);
  const CrashAnswer second = crashes.web_process_ended("https://kelvor.ru/a", 20 * s);
  ASSERT_EQ(second.response, CrashResponse::ShowPage);
  EXPECT_NE(second.page.find("Страница перестала работать"), std::string::npos);
  EXPECT_NE(second.page.find("data-href=\"https://kelvor.ru/a\""), std::string::npos) << second.page;
  // Measured from the crash at 20 s the gap is one microsecond short of the window; measured from
  // 10 s it would be past it and reload. So the crash answered with the notice must have moved the
  // remembered time.
  EXPECT_EQ(crashes.web_process_ended("https://kelvor.ru/a", 20 * s + kCrashLoopWindowUs - 1).response,
            CrashResponse::ShowPage);
  EXPECT_EQ(crashes.web_process_ended("https://kelvor.ru/a", 30 * s + 2 * kCrashLoopWindowUs).response,
            CrashResponse::Reload);
}

}  // namespace
}  // namespace kelvor
