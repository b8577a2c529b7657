#include <gtest/gtest.h>

#include "platform/gtk/engine_policy.hpp"

namespace kelvor::platform::gtk {
namespace {

TEST(EnginePolicy, SpellingFollowsSystemLanguages) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V system;
    V expected;
  };
  const Case cases[] = {
      {"C locale falls back to Russian and English", {"C"}, {"ru_RU", "en_US"}},
      {"nothing at all", {}, {"ru_RU", "en_US"}},
      {"glib's list for ru_RU.UTF-8", {"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"}, {"ru_RU"}},
      {"LANGUAGE with two entries", {"uk_UA.UTF-8", "uk_UA", "uk", "en_GB", "en", "C"}, {"uk_UA", "en_GB"}},
      {"bare codes take the shipped territory", {"ru", "en", "C"}, {"ru_RU", "en_US"}},
      {"a modifier is dropped", {"sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS"}},
      {"three-letter language", {"kab_DZ.UTF-8", "C"}, {"kab_DZ"}},
      {"POSIX and junk are skipped", {"POSIX", "x", "ru-RU", "C.UTF-8"}, {"ru_RU", "en_US"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spelling_languages(c.system), c.expected);
  }
}

TEST(EnginePolicy, SecondCrashSoonAfterTheFirstShowsTheNotice) {
  constexpr std::int64_t s = 1'000'000;
  struct Case {
    const char* name;
    std::int64_t now, last;
    CrashAction expected;
  };
  const Case cases[] = {
      {"first crash ever", 500 * s, 0, CrashAction::Reload},
      {"second within a second", 501 * s, 500 * s, CrashAction::ShowNotice},
      {"just inside the window", 500 * s + kCrashLoopWindowUs - 1, 500 * s, CrashAction::ShowNotice},
      {"at the window's end", 500 * s + kCrashLoopWindowUs, 500 * s, CrashAction::Reload},
      {"long after", 5000 * s, 500 * s, CrashAction::Reload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crash_action(c.now, c.last), c.expected);
  }
}

}  // namespace
}  // namespace kelvor::platform::gtk
