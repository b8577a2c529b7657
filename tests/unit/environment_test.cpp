// The start's reading of the XDG variables: which relative paths are dropped
// and when the runtime folder is replaced by the private one.
#include "platform/posix/environment.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace kelvor::platform::posix {

// Checks two decisions about the process environment, with the facts passed in as plain values, so
// the tests set no real variables and make no folders. relative_xdg_changes gets a map of
// variables, decide_runtime_dir gets what is known of the runtime folder; both answer with a list
// of EnvChange, where a value means set and no value means unset. The lists are compared whole,
// order included. The printer stands outside the unnamed namespace because GoogleTest looks for it
// in the namespace of EnvChange.
void PrintTo(const EnvChange& c, std::ostream* os) { *os << c.name << "=" << (c.value ? *c.value : "(unset)"); }

namespace {

struct RelativeRow {
  const char* name;
  std::map<std::string, std::string> env;
  // Holds just the variables to alter; an empty list leaves the environment as it is.
  std::vector<EnvChange> changes;
};
void PrintTo(const RelativeRow& row, std::ostream* os) { *os << row.name; }

class RelativeXdg : public ::testing::TestWithParam<RelativeRow> {};

TEST_P(RelativeXdg, DropsWhatIsNotAbsolute) { EXPECT_EQ(relative_xdg_changes(GetParam().env), GetParam().changes); }

// A single path that is not absolute is unset, the empty string included. Lists are filtered entry
// by entry: share:/usr/share::/usr/local/share loses the relative share and the empty entry and
// becomes /usr/share:/usr/local/share. When nothing is left, as with a:b, the variable is unset.
// HOME is kept even when relative.
INSTANTIATE_TEST_SUITE_P(
    Rows, RelativeXdg,
    ::testing::Values(
        RelativeRow{"absolute_kept", {{"XDG_CONFIG_HOME", "/home/u/.config"}, {"XDG_DATA_DIRS", "/usr/share"}}, {}},
        RelativeRow{"relative_home_unset", {{"XDG_CONFIG_HOME", "conf"}}, {{"XDG_CONFIG_HOME", std::nullopt}}},
        RelativeRow{"dot_relative_unset", {{"XDG_CACHE_HOME", "./cache"}}, {{"XDG_CACHE_HOME", std::nullopt}}},
        RelativeRow{"empty_unset", {{"XDG_DATA_HOME", ""}}, {{"XDG_DATA_HOME", std::nullopt}}},
        RelativeRow{"relative_runtime_unset", {{"XDG_RUNTIME_DIR", "run"}}, {{"XDG_RUNTIME_DIR", std::nullopt}}},
        RelativeRow{"list_keeps_absolute_entries",
                    {{"XDG_DATA_DIRS", "share:/usr/share::/usr/local/share"}},
                    {{"XDG_DATA_DIRS", "/usr/share:/usr/local/share"}}},
        RelativeRow{"list_of_only_relative_unset", {{"XDG_CONFIG_DIRS", "a:b"}}, {{"XDG_CONFIG_DIRS", std::nullopt}}},
        RelativeRow{"other_variables_untouched", {{"HOME", "relative"}, {"XDG_SESSION_TYPE", "x11"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr unsigned kUid = 1000;
constexpr char kFallback[] = "/tmp/ru.kelvor.desktop-1000";
// The fields are, in order: exists, is a folder, is writable, the owner's uid, the mode. The mode
// is octal, hence the leading 0.
const FolderFacts kOwn{true, true, true, kUid, 0700};

// Fills in what the rows share and leaves the display and the bus socket at their defaults;
// with_display adds those.
RuntimeFacts facts(std::optional<std::string> dir, FolderFacts folder) {
  RuntimeFacts f;
  f.runtime_dir = std::move(dir);
  f.folder = folder;
  f.uid = kUid;
  f.fallback = kFallback;
  return f;
}

struct RuntimeRow {
  const char* name;
  RuntimeFacts facts;
  std::string dir;
  std::vector<EnvChange> changes;
  // Empty when the given folder is used, otherwise the reason for leaving it.
  std::string note;
};
void PrintTo(const RuntimeRow& row, std::ostream* os) { *os << row.name; }

// Takes the facts by value and hands them back, so it can wrap a call of facts inside a row.
RuntimeFacts with_display(RuntimeFacts f, std::string display, bool bus_socket) {
  f.wayland_display = std::move(display);
  f.bus_socket_in_runtime_dir = bus_socket;
  return f;
}

const EnvChange kToFallback{"XDG_RUNTIME_DIR", kFallback};
// Spells out the path of kFallback, so the two have to be changed together.
const std::string kUsing = "; using the private folder /tmp/ru.kelvor.desktop-1000 instead";

class RuntimeDir : public ::testing::TestWithParam<RuntimeRow> {};

TEST_P(RuntimeDir, UsesOnlyTheUsersOwnWritableFolder) {
  const RuntimeDecision d = decide_runtime_dir(GetParam().facts);
  EXPECT_EQ(d.dir, GetParam().dir);
  EXPECT_EQ(d.changes, GetParam().changes);
  EXPECT_EQ(d.note, GetParam().note);
}

// The folder with mode 0500 is not writable either, but its mode is what gets reported, so the
// mode is judged before write access. Moving XDG_RUNTIME_DIR would break what is looked up under
// it: a relative wayland-1 is therefore rewritten to /run/user/1000/wayland-1, and the bus address
// is set to the socket in the old folder. An absolute display needs no rewriting, and without a
// bus socket there the bus address is not set. When the user's own folder is used, nothing
// changes.
INSTANTIATE_TEST_SUITE_P(
    Rows, RuntimeDir,
    ::testing::Values(
        RuntimeRow{"own_folder_used", facts("/run/user/1000", kOwn), "/run/user/1000", {}, ""},
        RuntimeRow{"unset", facts(std::nullopt, {}), kFallback, {kToFallback}, "Kelvor: XDG_RUNTIME_DIR is not set" + kUsing},
        RuntimeRow{"missing", facts("/run/user/1000", {}), kFallback, {kToFallback},
                   "Kelvor: XDG_RUNTIME_DIR /run/user/1000 does not exist" + kUsing},
        RuntimeRow{"a_file", facts("/run/user/1000", {true, false, true, kUid, 0700}), kFallback, {kToFallback},
                   "Kelvor: XDG_RUNTIME_DIR /run/user/1000 is not a folder" + kUsing},
        RuntimeRow{"another_users", facts("/run/user/0", {true, true, true, 0, 0700}), kFallback, {kToFallback},
                   "Kelvor: XDG_RUNTIME_DIR /run/user/0 belongs to another user (uid 0)" + kUsing},
        RuntimeRow{"open_to_others", facts("/run/user/1000", {true, true, true, kUid, 0755}), kFallback, {kToFallback},
                   "Kelvor: XDG_RUNTIME_DIR /run/user/1000 has mode 0755, not 0700" + kUsing},
        RuntimeRow{"read_only_mode", facts("/run/user/1000", {true, true, false, kUid, 0500}), kFallback, {kToFallback},
                   "Kelvor: XDG_RUNTIME_DIR /run/user/1000 has mode 0500, not 0700" + kUsing},
        RuntimeRow{"read_only_mount", facts("/run/user/1000", {true, true, false, kUid, 0700}), kFallback,
                   {kToFallback}, "Kelvor: XDG_RUNTIME_DIR /run/user/1000 is not writable" + kUsing},
        RuntimeRow{"own_folder_keeps_display", with_display(facts("/run/user/1000", kOwn), "wayland-1", true),
                   "/run/user/1000", {}, ""},
        RuntimeRow{"display_and_bus_found_where_they_were",
                   with_display(facts("/run/user/1000", {true, true, false, kUid, 0700}), "wayland-1", true),
                   kFallback,
                   {kToFallback, {"WAYLAND_DISPLAY", "/run/user/1000/wayland-1"},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"}},
                   "Kelvor: XDG_RUNTIME_DIR /run/user/1000 is not writable" + kUsing},
        RuntimeRow{"absolute_display_kept",
                   with_display(facts("/run/user/1000", {}), "/run/user/1000/wayland-1", false), kFallback,
                   {kToFallback}, "Kelvor: XDG_RUNTIME_DIR /run/user/1000 does not exist" + kUsing}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor::platform::posix
