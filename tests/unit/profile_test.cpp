// Which entries of the engine's profile a start sets aside as damaged.
#include "platform/posix/profile.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace kelvor::platform::posix {
namespace {

using Kind = ProfileEntry::Kind;
// The length is passed because the header's sixteenth byte is a NUL: without it the string would
// stop at fifteen characters and no longer be the full header.
const std::string kSqlite("SQLite format 3\0", 16);

// An entry is its name, its kind, its size in bytes and the first bytes read from it.
struct Row {
  const char* name;
  ProfileEntry entry;
  bool damaged;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DamagedProfile : public ::testing::TestWithParam<Row> {};

TEST_P(DamagedProfile, SetsAsideOnlyWhatTheEngineCannotUse) {
  // Each row checks one entry alone, so the result is either that entry's name or an empty list.
  const std::vector<std::string> want =
      GetParam().damaged ? std::vector<std::string>{GetParam().entry.name} : std::vector<std::string>{};
  EXPECT_EQ(damaged_profile_entries({GetParam().entry}), want);
}

// Size and first bytes are judged together for cookies.sqlite: size 0 with no bytes is an empty
// file and is kept, while size 4096 with no bytes could not be read and is set aside. The two
// storage entries must be folders, so even an empty file there is damaged. A missing entry is not
// damage.
INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedProfile,
    ::testing::Values(Row{"cookies_missing", {"cookies.sqlite", Kind::Missing, 0, ""}, false},
                      Row{"cookies_a_database", {"cookies.sqlite", Kind::File, 8192, kSqlite}, false},
                      Row{"cookies_empty_file", {"cookies.sqlite", Kind::File, 0, ""}, false},
                      Row{"cookies_text", {"cookies.sqlite", Kind::File, 20, "this is not sqlite"}, true},
                      Row{"cookies_header_cut_short", {"cookies.sqlite", Kind::File, 6, "SQLite"}, true},
                      Row{"cookies_unreadable", {"cookies.sqlite", Kind::File, 4096, ""}, true},
                      Row{"cookies_a_folder", {"cookies.sqlite", Kind::Folder, 0, ""}, true},
                      Row{"cookies_a_fifo", {"cookies.sqlite", Kind::Other, 0, ""}, true},
                      Row{"storage_a_folder", {"storage", Kind::Folder, 0, ""}, false},
                      Row{"storage_missing", {"storage", Kind::Missing, 0, ""}, false},
                      Row{"storage_a_file", {"storage", Kind::File, 3, "abc"}, true},
                      Row{"localstorage_a_file", {"localstorage", Kind::File, 0, ""}, true},
                      Row{"localstorage_a_link_or_fifo", {"localstorage", Kind::Other, 0, ""}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Names come back in the order given, with the sound folder in the middle left out and the entries
// after it still examined.
TEST(DamagedProfile, KeepsTheOrderOfSeveral) {
  EXPECT_EQ(damaged_profile_entries({{"cookies.sqlite", Kind::File, 5, "junk!"},
                                     {"storage", Kind::Folder, 0, ""},
                                     {"localstorage", Kind::File, 1, "x"}}),
            (std::vector<std::string>{"cookies.sqlite", "localstorage"}));
}

}  // namespace
}  // namespace kelvor::platform::posix
