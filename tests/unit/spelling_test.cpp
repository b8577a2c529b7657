// The spelling dictionaries picked from the system's languages, one row per case.

#include "core/spelling.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

using V = std::vector<std::string>;

// Checks how the system's language list is turned into dictionary names, with each row giving an
// input list and the exact result in order. Encodings and modifiers are dropped, repeats of a
// language collapse into one entry, and a list with nothing usable gives Russian and English.
struct Row {
  const char* name;
  V system;
  V expected;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class SpellingLanguages : public ::testing::TestWithParam<Row> {};

TEST_P(SpellingLanguages, FollowTheSystem) { EXPECT_EQ(spelling_languages(GetParam().system), GetParam().expected); }

// In LanguageWithTwoEntries, en adds nothing after en_GB, whereas a bare en on its own becomes
// en_US. A hyphenated ru-RU is skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, SpellingLanguages,
    ::testing::Values(
        Row{"CLocaleFallsBackToRussianAndEnglish", {"C"}, {"ru_RU", "en_US"}},
        Row{"NothingAtAll", {}, {"ru_RU", "en_US"}},
        Row{"SystemListForRuRuUtf8", {"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"}, {"ru_RU"}},
        Row{"LanguageWithTwoEntries", {"uk_UA.UTF-8", "uk_UA", "uk", "en_GB", "en", "C"}, {"uk_UA", "en_GB"}},
        Row{"BareCodesTakeTheShippedTerritory", {"ru", "en", "C"}, {"ru_RU", "en_US"}},
        Row{"ModifierIsDropped", {"sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS"}},
        Row{"ThreeLetterLanguage", {"kab_DZ.UTF-8", "C"}, {"kab_DZ"}},
        Row{"PosixAndJunkAreSkipped", {"POSIX", "x", "ru-RU", "C.UTF-8"}, {"ru_RU", "en_US"}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor
