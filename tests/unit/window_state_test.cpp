// The window-state file and store: the reader and writer, the configuration
// folder, restore and tracking over the fake seam, and file replacement.

#include "core/window_state_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>

#include "kelvor/config.hpp"
#include "platform/posix/system.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

namespace fs = std::filesystem;
using fake::FakeApplication;
using fake::FakeWindow;
using platform::GeometryMark;
using platform::Monitor;
using platform::Position;
using platform::Size;
using Calls = std::vector<std::string>;
// Marks a report as coming from the window system. The tests pass GeometryMark::Shell instead for
// a change the shell made itself, which the store must not take for the user's.
constexpr GeometryMark kNative = GeometryMark::Native;

// Shared by the stores in these tests, so loading and replacing the state file goes through the
// real file system; the windows and the application are the fakes.
platform::posix::PosixSystem posix_system;

// ---- reading ------------------------------------------------------------------

using Members = std::vector<std::pair<std::string, std::string>>;

// A record with its members given as raw JSON text, in this order.
std::string record_text(const Members& members) {
  std::string text = "{";
  // The first member gets just its opening quote and later ones a comma before it, so there is no
  // trailing comma. Values go in as given: a JSON string value must bring its own quotes, and
  // names are not escaped.
  for (std::size_t i = 0; i < members.size(); ++i)
    text += (i ? ", \"" : "\"") + members[i].first + "\": " + members[i].second;
  return text + "}";
}

// These values are the text form of kValid, so the two must change together. record_plus also
// relies on there being at least three members.
Members valid_members() {
  return {{"width", "800"},        {"height", "600"},      {"x", "10"},
          {"y", "20"},             {"prev_x", "1"},        {"prev_y", "2"},
          {"maximized", "false"},  {"visible", "true"},    {"decorated", "true"},
          {"fullscreen", "false"}};
}

// The valid record with one member's value replaced, or the member removed
// when value is empty.
std::string record_with(const std::string& name, const std::string& value) {
  Members members = valid_members();
  for (auto it = members.begin(); it != members.end(); ++it) {
    // A name that is not among the members leaves the record valid, so a case that expects a
    // refusal must spell the member exactly as it stands in valid_members.
    if (it->first != name) continue;
    if (value.empty())
      members.erase(it);
    else
      it->second = value;
    // Erasing from the vector invalidates the iterator, so the loop must end here and not advance
    // it once more.
    break;
  }
  return record_text(members);
}

// The valid record with more members among its own.
std::string record_plus(const Members& extra) {
  Members members = valid_members();
  // The extra members land after "height" and before "x", so the reader has to step over them and
  // still pick up the rest. A second "width" given here follows the first one, which makes it a
  // duplicate.
  members.insert(members.begin() + 3, extra.begin(), extra.end());
  return record_text(members);
}

std::string main_file(const std::string& record) { return "{\"main\": " + record + "}"; }

// In field order: width, height, x, y, prev_x, prev_y, maximized, visible, decorated, fullscreen.
// The bare lists of numbers and flags further down follow the same order.
const WindowRecord kValid{800, 600, 10, 20, 1, 2, false, true, true, false};

struct ReadCase {
  std::string name;
  std::string text;
  // No value means that the whole text is refused. That differs from an empty table, which is what
  // the valid text "{}" gives.
  std::optional<WindowStateTable> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name on a failure in
// place of the bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReadCase> read_cases() {
  WindowRecord extremes = kValid;
  // The sizes are unsigned 32-bit and the positions signed 32-bit. The values set here are the
  // last ones inside each range, and the refused cases go one step past them: 4294967296,
  // -2147483649 and 2147483648.
  extremes.width = 4294967295u;
  extremes.height = 0;
  // Written as a subtraction because the minus sign is applied after the literal is read, and
  // 2147483648 alone does not fit a 32-bit int.
  extremes.x = -2147483647 - 1;
  extremes.y = 2147483647;
  WindowRecord zero_x = kValid;
  zero_x.x = 0;
  const std::string valid = record_text(valid_members());
  const auto file_with = [](const std::string& name, const std::string& value) {
    return main_file(record_with(name, value));
  };
  const auto file_plus = [](const Members& extra) { return main_file(record_plus(extra)); };
  // Each refused text differs from an accepted one in a single respect where that is possible, so
  // a failure points at one rule. A member the reader does not know may hold any JSON value and
  // may repeat, while a known member must appear exactly once, have the right type and, if a
  // number, be written without fraction or exponent: 1280.0 and 1e3 are refused although their
  // values are whole.
  return {
      // accepted
      {"EmptyObject", "{}", WindowStateTable{}},
      {"SpacesAroundAndInside", " \n\t{ }\r\n ", WindowStateTable{}},
      {"ValidRecord", main_file(valid), WindowStateTable{{"main", kValid}}},
      {"ExtremesOfEveryRange",
       main_file(record_text({{"width", "4294967295"}, {"height", "0"}, {"x", "-2147483648"},
                              {"y", "2147483647"}, {"prev_x", "1"}, {"prev_y", "2"},
                              {"maximized", "false"}, {"visible", "true"},
                              {"decorated", "true"}, {"fullscreen", "false"}})),
       WindowStateTable{{"main", extremes}}},
      {"NegativeZeroIsAnInteger", file_with("x", "-0"), WindowStateTable{{"main", zero_x}}},
      {"MembersInAnyOrder",
       main_file(record_text({{"fullscreen", "false"}, {"decorated", "true"}, {"visible", "true"},
                              {"maximized", "false"}, {"prev_y", "2"}, {"prev_x", "1"},
                              {"y", "20"}, {"x", "10"}, {"height", "600"}, {"width", "800"}})),
       WindowStateTable{{"main", kValid}}},
      {"UnknownMemberWithNestedValueSkipped",
       file_plus({{"extra", R"({"width": "no", "a": [1, {"b": null}, [true]], "c": 1e3})"}}),
       WindowStateTable{{"main", kValid}}},
      {"UnknownMembersOfEveryKindSkipped",
       file_plus({{"s", R"("text")"}, {"f", "1.5"}, {"n", "null"}, {"b", "true"}, {"a", "[]"},
                  {"o", "{}"}, {"i", "-99999999999999999999"}}),
       WindowStateTable{{"main", kValid}}},
      {"UnknownMemberRepeatedSkipped", file_plus({{"u", "1"}, {"u", "2"}}),
       WindowStateTable{{"main", kValid}}},
      {"SeveralLabels", "{\"main\": " + valid + ", \"other\": " + valid + "}",
       WindowStateTable{{"main", kValid}, {"other", kValid}}},
      {"EscapedLabel", "{\"a\\\"b\\u00e9\\ud83d\\ude00\\n\": " + valid + "}",
       WindowStateTable{{"a\"b\xC3\xA9\xF0\x9F\x98\x80\n", kValid}}},
      {"RepeatedLabelLastWins",
       "{\"main\": " + record_with("width", "1") + ", \"main\": " + valid + "}",
       WindowStateTable{{"main", kValid}}},
      // refused: not JSON, or not an object at the top
      {"EmptyText", "", std::nullopt},
      {"NotJson", "{\"main\": {", std::nullopt},
      {"TrailingText", "{} {}", std::nullopt},
      {"Comment", "{} // note", std::nullopt},
      {"ByteOrderMark", "\xEF\xBB\xBF{}", std::nullopt},
      {"InvalidUtf8InLabel", "{\"\xFF\": " + valid + "}", std::nullopt},
      {"LoneSurrogateInLabel", "{\"\\ud800\": " + valid + "}", std::nullopt},
      {"TopLevelArray", "[]", std::nullopt},
      {"TopLevelNull", "null", std::nullopt},
      {"TopLevelNumber", "1", std::nullopt},
      {"RecordNotObject", R"({"main": 1})", std::nullopt},
      {"RecordArray", R"({"main": []})", std::nullopt},
      {"RecordNull", R"({"main": null})", std::nullopt},
      // refused: record members
      {"MissingMember", file_with("fullscreen", ""), std::nullopt},
      {"EmptyRecord", R"({"main": {}})", std::nullopt},
      {"DuplicateMember", file_plus({{"width", "800"}}), std::nullopt},
      {"DuplicateFlag", file_plus({{"visible", "true"}}), std::nullopt},
      {"Fraction", file_with("width", "1280.5"), std::nullopt},
      {"ZeroFraction", file_with("width", "1280.0"), std::nullopt},
      {"Exponent", file_with("width", "1e3"), std::nullopt},
      {"ExponentOnPosition", file_with("prev_y", "1E0"), std::nullopt},
      {"NegativeSize", file_with("width", "-1"), std::nullopt},
      {"SizeAboveRange", file_with("height", "4294967296"), std::nullopt},
      {"PositionBelowRange", file_with("x", "-2147483649"), std::nullopt},
      {"PositionAboveRange", file_with("prev_x", "2147483648"), std::nullopt},
      {"HugeInteger", file_with("y", "123456789012345678901234567890"), std::nullopt},
      {"SizeAsString", file_with("width", R"("800")"), std::nullopt},
      {"PositionAsBoolean", file_with("x", "true"), std::nullopt},
      {"PositionNull", file_with("y", "null"), std::nullopt},
      {"SizeAsObject", file_with("height", "{}"), std::nullopt},
      {"SizeAsArray", file_with("height", "[800]"), std::nullopt},
      {"FlagAsNumber", file_with("maximized", "0"), std::nullopt},
      {"FlagAsString", file_with("visible", R"("true")"), std::nullopt},
      {"FlagNull", file_with("decorated", "null"), std::nullopt},
      {"OneBadRecordDiscardsAll",
       "{\"other\": " + valid + ", \"main\": " + record_with("width", "-1") + "}", std::nullopt},
  };
}

class ReadRule : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadRule, AcceptsOrDiscardsTheWholeFile) {
  const ReadCase& c = GetParam();
  // Compares the optional as a whole, so a refused file and an empty table cannot pass for each
  // other. The text is added to the message because the case name alone does not show it.
  EXPECT_EQ(parse_window_state(c.text), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(WindowStateFile, ReadRule, testing::ValuesIn(read_cases()),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name and wants each name once per suite, so the case names
                           // have to keep to that.
                           return info.param.name;
                         });

// ---- writing --------------------------------------------------------------------

TEST(WindowStateWriter, EmptyTableIsTwoBraces) { EXPECT_EQ(serialize_window_state({}), "{}"); }

// Pins the text byte for byte: two blanks per level, members in record order, a comma between
// records and no line break after the last brace. The numbers include both ends of the signed
// range and the largest size.
TEST(WindowStateWriter, ExactLayout) {
  const WindowStateTable table{
      {"main", {1280, 720, -8, 2147483647, -2147483647 - 1, 0, true, false, true, false}},
      {"other", {4294967295u, 1, 0, 0, 0, 0, false, true, false, true}}};
  EXPECT_EQ(serialize_window_state(table),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1280,\n"
            "    \"height\": 720,\n"
            "    \"x\": -8,\n"
            "    \"y\": 2147483647,\n"
            "    \"prev_x\": -2147483648,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  },\n"
            "  \"other\": {\n"
            "    \"width\": 4294967295,\n"
            "    \"height\": 1,\n"
            "    \"x\": 0,\n"
            "    \"y\": 0,\n"
            "    \"prev_x\": 0,\n"
            "    \"prev_y\": 0,\n"
            "    \"maximized\": false,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": false,\n"
            "    \"fullscreen\": true\n"
            "  }\n"
            "}");
}

TEST(WindowStateWriter, LabelsAreJsonStrings) {
  // The zero byte is appended on its own because building a string from a literal stops at the
  // first zero byte.
  const std::string label = std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9") + '\0';
  const std::string text = serialize_window_state({{label, kValid}});
  // The 60 bytes end exactly at the closing quote of "width": 5 before the label, 39 for the
  // escaped label, 5 up to the next line and 11 for the indented name. The slash, the byte 0x7f
  // and the UTF-8 letter stay as they are, while control characters below 0x20 are escaped.
  EXPECT_EQ(text.substr(0, 60),
            "{\n  \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\\u0000\": {\n    \"width\"");
  EXPECT_EQ(parse_window_state(text), (WindowStateTable{{label, kValid}}));
}

TEST(WindowStateWriter, LabelThatIsNotUtf8StaysReadable) {
  // The reader refuses a text that holds invalid UTF-8, and one refusal discards the whole table.
  // The writer therefore turns the bad byte into U+FFFD, which costs the exact label but keeps the
  // records readable.
  const std::string text = serialize_window_state({{"a\xFF", kValid}});
  EXPECT_EQ(parse_window_state(text), (WindowStateTable{{"a\xEF\xBF\xBD", kValid}}));
}

// ---- configuration directory --------------------------------------------------------

class EnvVar {
 public:
  // Remembers the variable as it is now, so an object must be made before the test changes that
  // variable.
  explicit EnvVar(const char* name) : name_(name) {
    // The text is copied because the pointer from getenv may stop being valid once setenv or
    // unsetenv changes the environment.
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvVar() {
    // A variable that was not set before is removed again and not set to an empty text. The
    // environment belongs to the whole process, so without this step later tests would see the
    // changed value.
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void set(const char* value) {
    // A null value stands for "not set", since setenv needs a real string. An empty string is a
    // different state, and the test below tries both.
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the test passes string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ConfigDirectory, FollowsXdgConfigHomeElseHome) {
  EnvVar xdg("XDG_CONFIG_HOME"), home("HOME");
  const std::string id(config::APP_IDENTIFIER);
  // A fixed home makes the fallback predictable: when XDG_CONFIG_HOME cannot be used, the folder
  // is /home/u/.config followed by the application identifier.
  home.set("/home/u");
  xdg.set("/xdg");
  EXPECT_EQ(posix_system.config_directory(), fs::path("/xdg") / id);
  xdg.set("relative/dir");  // not absolute: ignored
  EXPECT_EQ(posix_system.config_directory(), fs::path("/home/u/.config") / id);
  xdg.set("");
  EXPECT_EQ(posix_system.config_directory(), fs::path("/home/u/.config") / id);
  xdg.set(nullptr);
  EXPECT_EQ(posix_system.config_directory(), fs::path("/home/u/.config") / id);
}

// ---- the store ------------------------------------------------------------------------

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "kelvor-state-XXXXXX").string();
    // mkdtemp fills in the X characters inside the buffer it is given, so the pattern has to be a
    // writable string. The result points into that buffer and is copied into path_ before the
    // buffer goes away.
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a file system error, which would end the
    // process if it escaped from a destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the bytes unchanged thanks to binary mode. A file that cannot be opened reads as an
// empty text, which the parser refuses.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next step looks at it. An existing file is cut to the new content, and a missing parent folder
  // is not created.
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // The order of a directory listing is unspecified, and the tests compare exact lists of names.
  std::sort(names.begin(), names.end());
  return names;
}

class Store : public testing::Test {
 protected:
  // The order of these members matters: the folder's path is needed for dir, dir for file and for
  // the store. Destruction runs the other way, so the folder is removed after the store is gone.
  TempDir tmp;
  // Two levels that do not exist until load or an exit creates them. A test that wants a file
  // without calling load has to create the folders first.
  fs::path dir = tmp.path() / "config" / "app";
  fs::path file = dir / ".window-state.json";
  std::shared_ptr<WindowStateStore> store = std::make_shared<WindowStateStore>(posix_system, dir);
  FakeApplication app;

  // A store that has loaded the given table from its file.
  void load(const WindowStateTable& table) {
    fs::create_directories(dir);
    write(file, serialize_window_state(table));
    store->initialise();
    // A failed ASSERT leaves only this function, so the calling test goes on after it. The check
    // also shows that the table survives being written and read back before a test builds on it.
    ASSERT_EQ(store->table(), table);
  }
  FakeWindow& main_window() {
    // The reference points to a window held by the application and must not be used after
    // app.windows is cleared.
    FakeWindow& w = app.add_window("main");
    // Two monitors side by side: the first covers x from 0 to below 1920, the second x from 1920
    // to below 3200. The records in the tests are chosen to be on or off these areas.
    w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}, Monitor{{1920, 0}, {1280, 1024}}};
    w.state.inner = {1000, 700};
    w.state.outer = {50, 40};
    // The fake passes the effect of each placement request straight back to the store, so the
    // answers a restore waits for arrive while window_created is still running. Moves and resizes
    // a test sends afterwards count as the user's.
    w.reports_to = store.get();
    return w;
  }
  // Throws when the label has no record, so a missing record fails the test and cannot pass as a
  // default one.
  WindowRecord saved(const std::string& label = "main") { return store->table().at(label); }
};

TEST_F(Store, FirstStartRecordsTheWindowShowsItAndWritesAtExit) {
  store->initialise();  // no file
  FakeWindow& w = main_window();
  // The state is queried before the window is shown, so the first record says hidden. The refresh
  // at exit asks again and then writes visible as true.
  w.state.visible = false;
  store->window_created(w);
  EXPECT_EQ(w.calls, (Calls{"inner_size", "outer_position", "is_maximized", "is_visible",
                            "is_decorated", "is_fullscreen", "show", "set_focus"}));
  EXPECT_EQ(saved(), (WindowRecord{1000, 700, 50, 40, 0, 0, false, false, true, false}));

  store->application_exit(app);
  EXPECT_EQ(parse_window_state(read(file)),
            (WindowStateTable{{"main", {1000, 700, 50, 40, 0, 0, false, true, true, false}}}));
  EXPECT_EQ(entries(dir), Calls{".window-state.json"});
}

// A size counts only as a pair: with an inner size of 0 x 700, the 700 is dropped too and the
// record gets 0 x 0.
TEST_F(Store, FirstRecordKeepsZeroSizeWhenAnySideIsZero) {
  store->initialise();
  FakeWindow& w = main_window();
  w.state.inner = {0, 700};
  store->window_created(w);
  EXPECT_EQ(saved().width, 0u);
  EXPECT_EQ(saved().height, 0u);
}

// A default record holds nothing to restore, so the window is treated as on a first start: its
// state is queried and stored, no size is set and it is shown even though the stored record says
// hidden.
TEST_F(Store, AllZeroRecordCountsAsNoRecord) {
  load({{"main", WindowRecord{}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  EXPECT_EQ(w.count("set_size"), 0);
  EXPECT_EQ(w.count("show"), 1);
  EXPECT_EQ(saved(), (WindowRecord{1000, 700, 50, 40, 0, 0, false, false, true, false}));
}

TEST_F(Store, DamagedFileGivesEmptyTableAndIsReplacedAtExit) {
  fs::create_directories(dir);
  // The fraction in "width" makes the reader refuse the whole file, so the store starts with an
  // empty table and the window takes the path of a first start.
  write(file, main_file(record_with("width", "1280.5")));
  store->initialise();
  EXPECT_TRUE(store->table().empty());
  store->window_created(main_window());
  store->application_exit(app);
  EXPECT_EQ(parse_window_state(read(file))->count("main"), 1u);
}

// What may stand in the file's place on a learner's disk. Only a regular
// file of at most kMaxWindowStateFileBytes is read (a pipe must not hold up
// the start, a device or a huge file must not fill the memory); anything
// else counts as damaged and is replaced at exit where it can be.
struct FileKindCase {
  const char* name;
  std::function<void(const fs::path& file)> make;
  bool read;      // its record is restored
  bool replaced;  // a regular file with the record is there after the exit
};
void PrintTo(const FileKindCase& c, std::ostream* os) { *os << c.name; }

// The valid file, padded with blanks (still JSON) to `bytes`.
std::string padded_file(std::size_t bytes) {
  std::string text = serialize_window_state({{"main", kValid}});
  // The length asked for must be at least that of the serialized record, because the subtraction
  // is unsigned and would wrap to a huge count.
  text.append(bytes - text.size(), ' ');
  return text;
}

std::vector<FileKindCase> file_kind_cases() {
  return {
      {"RegularFileAtTheLimit", [](const fs::path& f) { write(f, padded_file(kMaxWindowStateFileBytes)); }, true,
       true},
      {"LargerThanTheLimit", [](const fs::path& f) { write(f, padded_file(kMaxWindowStateFileBytes + 1)); },
       false, true},
      {"LinkToARegularFile",
       [](const fs::path& f) {
         // The link's target is a relative name, which is resolved from the folder holding the
         // link, so the target file has to be its sibling.
         write(f.parent_path() / "elsewhere.json", padded_file(1000));
         fs::create_symlink("elsewhere.json", f);
       },
       true, true},
      {"Pipe", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, false, true},
      {"Device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false, true},
      // The learner's folder is not removed to make room.
      {"Folder", [](const fs::path& f) { fs::create_directories(f / "kept"); }, false, false},
  };
}

// Store already is a GoogleTest fixture, so only the parameter interface is added; deriving from
// TestWithParam as well would bring in a second Test base.
class StoreFileKinds : public Store, public testing::WithParamInterface<FileKindCase> {};

TEST_P(StoreFileKinds, ReadsOnlyARegularFileOfASensibleSize) {
  fs::create_directories(dir);
  GetParam().make(file);
  store->initialise();
  EXPECT_EQ(store->table().count("main"), GetParam().read ? 1u : 0u);
  store->window_created(main_window());
  store->application_exit(app);
  if (GetParam().replaced) {
    // symlink_status does not follow links, so this fails if the link to a file or to the device
    // is still there: the replacement must put a regular file in the link's own place and not
    // write through it.
    ASSERT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(parse_window_state(read(file))->count("main"), 1u);
  } else {
    EXPECT_TRUE(fs::is_directory(file / "kept"));
  }
}

INSTANTIATE_TEST_SUITE_P(Store, StoreFileKinds, testing::ValuesIn(file_kind_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Store, RestoresInOrderAndShows) {
  // The record is not maximized, so it is placed at x and y, 100 and 200. The previous position 7,
  // 8 plays no part in the restore.
  load({{"main", {1280, 720, 100, 200, 7, 8, false, true, false, true}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  EXPECT_EQ(w.calls, (Calls{"set_decorations false", "monitors", "set_position 100 200",
                            "set_size 1280 720", "set_fullscreen true", "show", "set_focus"}));
}

TEST_F(Store, MaximizedRecordIsPlacedAtItsPositionBeforeMaximizing) {
  // The saved place -8, -8 lies off the monitors, but the bottom right corner is at -8 + 1280 =
  // 1272 and -8 + 720 = 712, which is on the first one, so the window is placed. Because the
  // record is maximized, the place asked for is the previous one, 300, 150.
  load({{"main", {1280, 720, -8, -8, 300, 150, true, true, true, false}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  EXPECT_EQ(w.calls, (Calls{"set_decorations true", "monitors", "set_position 300 150",
                            "set_size 1280 720", "maximize", "set_fullscreen false", "show",
                            "set_focus"}));
}

TEST_F(Store, RecordOfDetachedMonitorLeavesPositionToTheSystem) {
  // The corners are taken from x and y, not from the previous position: 0, 0 would be on the first
  // monitor, whereas 5000, 3000 is on none. Only the position is left out; size and state are
  // still restored.
  load({{"main", {1280, 720, 5000, 3000, 0, 0, true, true, true, false}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  EXPECT_EQ(w.calls, (Calls{"set_decorations true", "monitors", "set_size 1280 720", "maximize",
                            "set_fullscreen false", "show", "set_focus"}));
  EXPECT_EQ(w.state.outer, (Position{50, 40}));
}

TEST_F(Store, HiddenRecordIsNotShown) {
  load({{"main", {1280, 720, 100, 200, 0, 0, false, false, true, false}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  EXPECT_EQ(w.count("show"), 0);
  EXPECT_EQ(w.count("set_focus"), 0);
  EXPECT_FALSE(w.state.visible);
}

TEST_F(Store, FirstFailureEndsTheRestore) {
  // The record is maximized, so the position asked for in the rows is the previous one, 0, 0. Each
  // expected list ends with the call that fails, since nothing after it is tried and a window
  // whose restore fails stays unshown.
  const WindowRecord r{1280, 720, 100, 200, 0, 0, true, true, true, false};
  const std::vector<std::pair<std::string, Calls>> rows = {
      {"set_decorations", {"set_decorations true"}},
      {"monitors", {"set_decorations true", "monitors"}},
      {"set_position", {"set_decorations true", "monitors", "set_position 0 0"}},
      {"set_size", {"set_decorations true", "monitors", "set_position 0 0", "set_size 1280 720"}},
      {"maximize",
       {"set_decorations true", "monitors", "set_position 0 0", "set_size 1280 720", "maximize"}},
      {"show",
       {"set_decorations true", "monitors", "set_position 0 0", "set_size 1280 720", "maximize",
        "set_fullscreen false", "show"}},
  };
  for (const auto& [op, expected] : rows) {
    SCOPED_TRACE(op);
    // Each row gets its own application and store, so neither calls nor a failure set for one row
    // reach the next.
    FakeApplication fresh_app;
    FakeWindow& w = fresh_app.add_window("main");
    w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
    w.fail(op);
    WindowStateStore s(posix_system, dir);
    fs::create_directories(dir);
    write(file, serialize_window_state({{"main", r}}));
    s.initialise();
    s.window_created(w);
    EXPECT_EQ(w.calls, expected);
  }
}

TEST_F(Store, FailedQueryOnFirstStartStoresNoRecord) {
  store->initialise();
  FakeWindow& w = main_window();
  // The fifth of the six queries fails, after size, position and two flags have been read. No
  // partial record is stored, and the window is not shown either.
  w.fail("is_decorated");
  store->window_created(w);
  EXPECT_TRUE(store->table().empty());
  EXPECT_EQ(w.count("show"), 0);
}

TEST(MonitorCorners, AnyCornerOnAMonitorPlacesTheWindow) {
  struct Row {
    const char* name;
    std::int32_t x, y;
    std::uint32_t w, h;
    bool placed;
  };
  // One monitor at (100, 100), 1000 x 800: x in [100, 1100), y in [100, 900).
  const Row rows[] = {
      {"top left inside", 500, 500, 100, 100, true},
      {"top left on left and top edges", 100, 100, 10, 10, true},
      {"only top right inside", 0, 150, 100, 10, true},
      {"only bottom left inside", 1050, 0, 200, 100, true},
      {"only bottom right inside", 0, 0, 100, 100, true},
      {"top left on right edge", 1100, 500, 10, 10, false},
      {"top left on bottom edge", 500, 900, 10, 10, false},
      {"ends on left edge", 0, 500, 99, 10, false},
      {"covers the monitor, no corner on it", 0, 0, 2000, 2000, false},
      {"far away", -5000, -5000, 100, 100, false},
      {"size overflows 32 bits", 2147483647, 2147483647, 4294967295u, 4294967295u, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir t;
    WindowStateStore s(posix_system, t.path());
    // The folder already exists, so the file can be written directly. The record is visible and
    // not maximized, so a position that is set is x and y themselves.
    write(t.path() / ".window-state.json",
          serialize_window_state({{"main", {row.w, row.h, row.x, row.y, 0, 0, false, true,
                                            true, false}}}));
    s.initialise();
    FakeWindow w("main");
    w.state.monitors = {Monitor{{100, 100}, {1000, 800}}};
    s.window_created(w);
    EXPECT_EQ(w.count("set_position"), row.placed ? 1 : 0);
  }
}

TEST_F(Store, MovesAndResizesDuringARestoreAreNotRecorded) {
  const WindowRecord r{1280, 720, 100, 200, 7, 8, false, true, true, false};
  load({{"main", r}});
  FakeWindow w("main");
  // This makes the reports arrive from inside the restore's own requests. Were they recorded, the
  // previous position would no longer be 7, 8.
  w.reports_to = store.get();
  w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
  store->window_created(w);
  EXPECT_EQ(w.count("set_position"), 1);
  EXPECT_EQ(saved(), r);
  // After the restore the guard is free again.
  store->window_moved(w, {300, 400}, kNative);
  store->window_resized(w, {640, 480}, kNative);
  EXPECT_EQ(saved(), (WindowRecord{640, 480, 300, 400, 100, 200, false, true, true, false}));
}

// The window manager honours a restore on its own time, after the restore has
// returned: the positions the window passes on the way, the one asked for and
// the size it settles at are none of them the user's.
TEST_F(Store, LaterPlacementByTheWindowManagerIsNotRecorded) {
  const WindowRecord r{1280, 720, 100, 200, 7, 8, false, true, true, false};
  load({{"main", r}});
  FakeWindow w("main");  // reports nothing while it is asked
  w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
  // The store keeps waiting after this call returns, since nothing has been reported yet. Place
  // and size are awaited separately: the size is answered first below, and the wait for the place
  // goes on until 100, 200 is reported.
  store->window_created(w);
  store->window_moved(w, {0, 0}, kNative);  // mapped before it is placed
  store->window_resized(w, {1280, 720}, kNative);
  store->window_moved(w, {320, 180}, kNative);  // centred on the way
  store->window_moved(w, {100, 200}, kNative);  // where the restore asked
  EXPECT_EQ(saved(), r);
  // With both answers in, this is the first move that counts, and the place it leaves, 100, 200,
  // becomes the previous position.
  store->window_moved(w, {300, 400}, kNative);
  store->window_resized(w, {640, 480}, kNative);
  EXPECT_EQ(saved(), (WindowRecord{640, 480, 300, 400, 100, 200, false, true, true, false}));
}

TEST_F(Store, SizeClampedToTheMinimumIsNotRecorded) {
  // The size asked for is smaller than the window allows. The report of 960 x 640 still counts as
  // the answer although it differs, so the record keeps 800 x 600 and the next resize is taken as
  // the user's.
  const WindowRecord r{800, 600, 100, 200, 0, 0, false, true, true, false};
  load({{"main", r}});
  FakeWindow w("main");
  w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
  store->window_created(w);
  store->window_moved(w, {100, 200}, kNative);
  store->window_resized(w, {960, 640}, kNative);  // what the window allows at least
  EXPECT_EQ(saved(), r);
  store->window_resized(w, {1000, 700}, kNative);
  EXPECT_EQ(saved().width, 1000u);
}

TEST_F(Store, RefusedRequestsAreNotAwaited) {
  load({{"main", {1280, 720, 100, 200, 0, 0, false, true, true, false}}});
  FakeWindow w("main");
  w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
  // The failed request ends the restore before a size is asked for, so there is neither a place
  // nor a size to wait for. The first move and the first resize are recorded at once.
  w.fail("set_position");
  store->window_created(w);
  store->window_moved(w, {300, 400}, kNative);
  store->window_resized(w, {640, 480}, kNative);
  EXPECT_EQ(saved(), (WindowRecord{640, 480, 300, 400, 100, 200, false, true, true, false}));
}

TEST_F(Store, TracksMovesAndResizes) {
  load({{"main", {1280, 720, 100, 200, 0, 0, false, true, true, false}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  store->window_moved(w, {110, 210}, kNative);
  store->window_moved(w, {120, 220}, kNative);
  store->window_resized(w, {800, 600}, kNative);
  // The previous position is the one before the last move, 110, 210, and not the one the window
  // was restored to.
  EXPECT_EQ(saved(), (WindowRecord{800, 600, 120, 220, 110, 210, false, true, true, false}));
}

TEST_F(Store, MinimizedAndMaximizedWindowsKeepTheirLastGeometry) {
  const WindowRecord r{1280, 720, 100, 200, 0, 0, false, true, true, false};
  load({{"main", r}});
  FakeWindow& w = main_window();
  store->window_created(w);

  w.state.minimized = true;
  // The fake's state is set before the report, because the store asks the window whether it is
  // minimized or maximized when a report comes in. A minimized window's place and size are both
  // ignored.
  store->window_moved(w, {-32000, -32000}, kNative);
  store->window_resized(w, {160, 28}, kNative);
  EXPECT_EQ(saved(), r);

  w.state.minimized = false;
  w.state.maximized = true;
  store->window_resized(w, {1920, 1050}, kNative);
  EXPECT_EQ(saved(), r) << "a maximized window's size is not its own";
  // Recording this move puts 100, 200 into the previous position, which is the place a maximized
  // record is restored to. The maximized flag itself stays false, because moves and resizes do not
  // update it.
  store->window_moved(w, {0, 0}, kNative);
  EXPECT_EQ(saved(), (WindowRecord{1280, 720, 0, 0, 100, 200, false, true, true, false}))
      << "a move of a maximized window is recorded";
}

// Wayland tells a maximize's size before its state; X11 the other way round.
// Either way the record keeps the size from before, and a size the user gave
// stays.
TEST_F(Store, MaximizeKeepsTheSizeFromBeforeWhicheverComesFirst) {
  const WindowRecord r{1280, 720, 100, 200, 0, 0, false, true, true, false};
  struct Row {
    const char* name;
    bool state_first;
    bool user_resized;
    bool maximized_at_exit;
    Size expected;
  };
  // In the first row the resize to 1920 x 1050 arrives while the window still says it is not
  // maximized, and the store must return to 1280 x 720 once the state is known. The last row sends
  // the same report without a maximize following, so there the size has to stay.
  for (const Row& row : {Row{"size then state", false, false, true, {1280, 720}},
                         Row{"state then size", true, false, true, {1280, 720}},
                         Row{"user's size, then maximized", false, true, true, {1500, 900}},
                         Row{"user's size equal to the screen, not maximized", false, false, false, {1920, 1050}}}) {
    SCOPED_TRACE(row.name);
    fs::create_directories(dir);
    write(file, serialize_window_state({{"main", r}}));
    FakeApplication fresh_app;
    WindowStateStore s(posix_system, dir);
    s.initialise();
    FakeWindow& w = fresh_app.add_window("main");
    w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
    // The fake answers the restore's requests at once, so the resizes below are not mistaken for
    // those answers.
    w.reports_to = &s;
    s.window_created(w);
    if (row.user_resized) {
      w.state.inner = {1500, 900};
      s.window_resized(w, {1500, 900}, kNative);
    }
    if (row.state_first) w.state.maximized = row.maximized_at_exit;
    w.state.inner = {1920, 1050};
    s.window_resized(w, {1920, 1050}, kNative);
    // For the rows where the size comes first, the state changes only now, after the report. The
    // refresh at exit is then the first time the store can learn of the maximize.
    w.state.maximized = row.maximized_at_exit;
    s.application_exit(fresh_app);
    const WindowRecord got = parse_window_state(read(file))->at("main");
    EXPECT_EQ(got.width, row.expected.width);
    EXPECT_EQ(got.height, row.expected.height);
    EXPECT_EQ(got.maximized, row.maximized_at_exit);
  }
}

TEST_F(Store, FailingStateQueriesCountAsNo) {
  load({{"main", {1280, 720, 100, 200, 0, 0, false, true, true, false}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  // The state says both minimized and maximized, which would keep the geometry, but both queries
  // fail. The store takes a failure as "no" and records the move and the resize.
  w.state.minimized = true;
  w.state.maximized = true;
  w.fail("is_minimized");
  w.fail("is_maximized");
  store->window_moved(w, {1, 2}, kNative);
  store->window_resized(w, {3, 4}, kNative);
  EXPECT_EQ(saved(), (WindowRecord{3, 4, 1, 2, 100, 200, false, true, true, false}));
}

// What the store makes of the window's reports. Each row starts from a
// record in the file (or none), plays the steps on a window that reports
// nothing by itself, and ends with the record the store keeps. Steps:
// "create" (the restore), "move x y" and "resize w h" (the window system's
// reports), the same after "shell" (the shell's own change), and the
// window's state: "minimized", "maximized", "normal".
struct ReportCase {
  std::string name;
  // Without a value there is no file, and "create" then records the window as on a first start.
  std::optional<WindowRecord> file;
  std::vector<std::string> steps;
  WindowRecord expected;
};

void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// Asks for (100, 200) and 1280 x 720 at restore.
const WindowRecord kPlaced{1280, 720, 100, 200, 7, 8, false, true, true, false};
// Asks for (300, 150) and 1280 x 720, then maximizes.
const WindowRecord kMaximized{1280, 720, -8, -8, 300, 150, true, true, true, false};

std::vector<ReportCase> report_cases() {
  const auto with = [](WindowRecord r, std::int32_t x, std::int32_t y, std::int32_t prev_x,
                       std::int32_t prev_y) {
    r.x = x;
    r.y = y;
    r.prev_x = prev_x;
    r.prev_y = prev_y;
    return r;
  };
  // A restore together with the two reports that answer it. Steps added through after() thus start
  // with nothing awaited, and their unmarked moves and resizes can count as the user's.
  const Calls answered = {"create", "move 100 200", "resize 1280 720"};
  const auto after = [&](Calls more) {
    Calls steps = answered;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  // What a first start reads from the window set up in the test below: inner size 1000 x 700 and
  // place 50, 40. These numbers must change together with that setup.
  const WindowRecord first{1000, 700, 50, 40, 0, 0, false, false, true, false};
  // A repeat is judged against the last reported place, not the recorded one. In
  // RepeatedMoveIsNoMove the second 300, 400 is dropped; otherwise the previous position would
  // become 300, 400 too. In MoveWhileMinimizedCountsForRepeats the place -32000, -32000 is not
  // recorded but is remembered, so the return to 100, 200 counts as a move and leaves both
  // positions at 100, 200. Shell changes are remembered in the same way, so the window system
  // repeating one adds nothing to the record.
  return {
      // repeats
      {"RepeatedMoveIsNoMove", kPlaced, after({"move 300 400", "move 300 400"}),
       with(kPlaced, 300, 400, 100, 200)},
      {"MoveBackIsAMove", kPlaced, after({"move 300 400", "move 100 200"}),
       with(kPlaced, 100, 200, 300, 400)},
      {"FirstStartRepeatsTheCreatedPlace", std::nullopt, {"move 50 40", "create", "move 50 40"},
       first},
      {"MoveWhileMinimizedCountsForRepeats", kPlaced,
       after({"minimized", "move -32000 -32000", "normal", "move 100 200"}),
       with(kPlaced, 100, 200, 100, 200)},
      // the shell's own changes
      {"ShellChangesAreNotTheUsers", kPlaced,
       after({"shell move 0 0", "shell resize 1920 1080"}), kPlaced},
      {"WindowSystemRepeatingTheShellsChange", kPlaced,
       after({"shell move 0 0", "shell resize 1920 1080", "move 0 0", "resize 1920 1080"}),
       kPlaced},
      {"PageFullscreenGivenBack", kPlaced,
       after({"shell move 0 0", "shell resize 1920 1080", "shell move 100 200",
              "shell resize 1280 720", "move 100 200", "resize 1280 720"}),
       kPlaced},
      {"LeavingTheShellsMaximizeIsTheUsers", kMaximized,
       {"create", "move 300 150", "resize 1280 720", "shell move -8 -8", "shell resize 1920 1050",
        "normal", "move 300 150", "resize 1280 720"},
       with(kMaximized, 300, 150, -8, -8)},
      {"ThenMaximizedByTheUser", kMaximized,
       {"create", "move 300 150", "resize 1280 720", "shell move -8 -8", "normal", "move 300 150",
        "maximized", "move -8 -8"},
       kMaximized},
      // the restore guard
      {"ReportsBeforeTheRestoreAreNotRecorded", kPlaced,
       {"move 5 5", "resize 640 480", "create", "move 100 200", "resize 1280 720"}, kPlaced},
      {"AnswerThatRepeatsTheCreatedPlaceEndsTheGuard", kPlaced,
       {"move 100 200", "resize 1280 720", "create", "move 100 200", "resize 1280 720",
        "move 300 400", "resize 640 480"},
       WindowRecord{640, 480, 300, 400, 100, 200, false, true, true, false}},
      {"ShellChangeDoesNotAnswerTheRestore", kPlaced,
       {"create", "shell move 100 200", "shell resize 1280 720", "move 300 400"}, kPlaced},
      {"PlacesOnTheWayAreTheWindowManagers", kPlaced,
       {"create", "move 0 0", "move 320 180", "resize 1280 720", "move 100 200", "move 300 400"},
       with(kPlaced, 300, 400, 100, 200)},
  };
}

class StoreReports : public Store, public testing::WithParamInterface<ReportCase> {};

TEST_P(StoreReports, RecordOnlyTheUsersChanges) {
  const ReportCase& c = GetParam();
  // load calls initialise itself, so each branch initialises the store exactly once.
  if (c.file)
    load({{"main", *c.file}});
  else
    store->initialise();
  // The window is not tied to the store, so the store hears nothing but the steps of the case, in
  // their order.
  FakeWindow& w = app.add_window("main");
  w.state.monitors = {Monitor{{0, 0}, {1920, 1080}}};
  w.state.inner = {1000, 700};
  w.state.outer = {50, 40};
  for (const std::string& step : c.steps) {
    std::istringstream in(step);
    std::string word;
    in >> word;
    GeometryMark mark = kNative;
    if (word == "shell") {
      mark = GeometryMark::Shell;
      in >> word;
    }
    // Steps without numbers leave both at zero. The 64-bit type holds signed positions as well as
    // unsigned sizes before the conversion to the narrower type.
    std::int64_t a = 0, b = 0;
    in >> a >> b;
    if (word == "create") {
      store->window_created(w);
    } else if (word == "move") {
      store->window_moved(w, Position{std::int32_t(a), std::int32_t(b)}, mark);
    } else if (word == "resize") {
      store->window_resized(w, Size{std::uint32_t(a), std::uint32_t(b)}, mark);
    } else if (word == "minimized" || word == "maximized" || word == "normal") {
      // Each of the three words sets both flags, so "normal" clears either state and "maximized"
      // also ends a minimize.
      w.state.minimized = word == "minimized";
      w.state.maximized = word == "maximized";
    } else {
      // Ends the test, so a misspelt step cannot be skipped unnoticed.
      FAIL() << "no such step: " << step;
    }
  }
  EXPECT_EQ(saved(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreReports, testing::ValuesIn(report_cases()),
                         [](const testing::TestParamInfo<ReportCase>& info) {
                           return info.param.name;
                         });

TEST_F(Store, CloseRequestRefreshesTheRecord) {
  load({{"main", {1280, 720, 100, 200, 5, 6, false, true, true, false}}});
  FakeWindow& w = main_window();
  store->window_created(w);
  // Drops the calls of the restore, so the list below holds just the queries of the refresh.
  w.calls.clear();

  w.state = {};
  w.state.inner = {900, 500};
  w.state.outer = {30, 60};
  w.state.visible = true;
  w.state.fullscreen = true;
  w.state.decorated = false;
  store->close_requested(w);
  // The first two queries decide whether size and position are read at all, so they come before
  // the rest. The refresh overwrites x and y but leaves the previous position at 5, 6, unlike a
  // reported move.
  EXPECT_EQ(w.calls, (Calls{"is_maximized", "is_minimized", "is_fullscreen", "is_decorated",
                            "is_visible", "inner_size", "outer_position"}));
  EXPECT_EQ(saved(), (WindowRecord{900, 500, 30, 60, 5, 6, false, true, false, true}));
}

// The window is not restored first, so its record can change only through the close request. Of
// the two states just the maximized one is part of the record; being minimized merely keeps the
// old size and position.
TEST_F(Store, RefreshOfMaximizedOrMinimizedWindowKeepsSizeAndPosition) {
  for (bool maximized : {true, false}) {
    SCOPED_TRACE(maximized ? "maximized" : "minimized");
    const WindowRecord r{1280, 720, 100, 200, 5, 6, false, true, true, false};
    load({{"main", r}});
    FakeWindow w("main");
    w.state.inner = {1920, 1050};
    w.state.outer = {-8, -8};
    w.state.maximized = maximized;
    w.state.minimized = !maximized;
    w.state.visible = true;
    store->close_requested(w);
    WindowRecord expected = r;
    expected.maximized = maximized;
    EXPECT_EQ(saved(), expected);
  }
}

TEST_F(Store, FailedRefreshKeepsWhatWasSetBeforeIt) {
  load({{"main", {1280, 720, 100, 200, 5, 6, false, false, true, false}}});
  FakeWindow w("main");
  w.state.maximized = true;
  w.state.fullscreen = true;
  w.state.decorated = false;
  w.state.visible = true;
  // The refresh stores each answer as it comes. Maximized and fullscreen were read before this
  // failure and are updated, while decorated and visible keep the values from the file.
  w.fail("is_decorated");
  store->close_requested(w);
  EXPECT_EQ(saved(), (WindowRecord{1280, 720, 100, 200, 5, 6, true, false, true, true}));
}

TEST_F(Store, ExitRefreshesLiveWindowsAndWritesOtherLabelsBackUnchanged) {
  const WindowRecord other{640, 480, -100, 5, 1, 2, false, true, false, false};
  fs::create_directories(dir);
  // The extra member of "other" is not written back.
  write(file, "{\"other\": " + record_text({{"width", "640"}, {"height", "480"}, {"x", "-100"},
                                            {"y", "5"}, {"prev_x", "1"}, {"prev_y", "2"},
                                            {"note", "[1]"}, {"maximized", "false"},
                                            {"visible", "true"}, {"decorated", "false"},
                                            {"fullscreen", "false"}}) +
                  ", \"main\": " + record_text(valid_members()) + "}");
  store->initialise();
  // The record with the extra "note" member is accepted, and the table holds just the known
  // members. That is why "note" is absent from the file written at exit.
  ASSERT_EQ(store->table(), (WindowStateTable{{"main", kValid}, {"other", other}}));

  FakeWindow& w = main_window();
  store->window_created(w);
  w.state.inner = {1111, 555};
  w.state.outer = {12, 34};
  store->application_exit(app);
  // The live window's size and place are replaced with its current ones, and the previous position
  // 1, 2 stays. There is no window with the label "other", so its record is written back as it was
  // read.
  EXPECT_EQ(read(file),
            serialize_window_state({{"main", {1111, 555, 12, 34, 1, 2, false, true, true, false}},
                                    {"other", other}}));
}

TEST_F(Store, ClosedWindowIsWrittenAsItWasAtTheCloseRequest) {
  load({{"main", kValid}});
  FakeWindow& w = main_window();
  store->window_created(w);
  w.state.inner = {1500, 900};
  store->close_requested(w);
  // The exit refreshes the windows the application still has, so the record made at the close
  // request is the last word on this one. The reference w is no longer valid from here on.
  app.windows.clear();  // the window is gone by the exit event
  store->application_exit(app);
  EXPECT_EQ(parse_window_state(read(file))->at("main").width, 1500u);
}

TEST_F(Store, FailedRefreshAtExitWritesNothing) {
  load({{"main", kValid}});
  const std::string before = read(file);
  FakeWindow& w = main_window();
  store->window_created(w);
  w.state.inner = {1500, 900};
  // The position is the last query of the refresh, so the failure comes after the new size was
  // read. The file must stay byte for byte as it was and not receive a half-refreshed record.
  w.fail("outer_position");
  store->application_exit(app);
  EXPECT_EQ(read(file), before);
}

TEST_F(Store, ExitCreatesMissingConfigurationFolders) {
  store->initialise();
  // Without this check the test would prove nothing if the folder already existed.
  ASSERT_FALSE(fs::exists(dir));
  store->window_created(main_window());
  store->application_exit(app);
  EXPECT_TRUE(parse_window_state(read(file)).has_value());
}

TEST_F(Store, EmptyConfigurationDirectoryNeitherReadsNorWrites) {
  // An empty path means there is no configuration folder. The window must still be recorded and
  // shown; just the file is left out.
  WindowStateStore s{posix_system, fs::path()};
  s.initialise();
  FakeWindow& w = main_window();
  s.window_created(w);
  s.application_exit(app);
  EXPECT_EQ(w.count("show"), 1);
  EXPECT_FALSE(fs::exists("main"));
  // Joining an empty folder with the file name gives a relative path, so a store that went ahead
  // would leave its file in the working directory.
  EXPECT_FALSE(fs::exists(".window-state.json"));
}

// ---- replacing the file -------------------------------------------------------------

// Lowers the largest file this process may write, as a full disk would stop
// a write: write() fails with EFBIG past the limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, write() returns an error that the code under test can handle.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lowered = old_;
    // Only the soft limit is lowered. A process without privileges could not raise the hard limit
    // again, and the destructor has to restore the old value.
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    // The limit goes back up before the signal gets its old handler, so there is no moment when a
    // longer write could end the process.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(Store, FailedWriteKeepsThePreviousFile) {
  load({{"main", kValid}});
  const std::string before = read(file);
  FakeWindow& w = main_window();
  store->window_created(w);
  w.state.inner = {1500, 900};
  {
    // The record's text is far longer than 16 bytes, so the write cannot complete. The limit holds
    // for the whole process, so the block ends it before the checks and the second exit.
    FileSizeLimit full(16);
    store->application_exit(app);
  }
  EXPECT_EQ(read(file), before);
  EXPECT_EQ(entries(dir), Calls{".window-state.json"}) << "no temporary file is left";

  store->application_exit(app);  // room again
  // The failed attempt does not stop the store from trying again: the later exit writes the new
  // width.
  EXPECT_EQ(parse_window_state(read(file))->at("main").width, 1500u);
  EXPECT_EQ(entries(dir), Calls{".window-state.json"});
}

TEST(ReplaceFile, FailedRenameLeavesNoTemporaryFile) {
  TempDir t;
  fs::create_directories(t.path() / "target" / "busy");  // a non-empty folder in the way
  // A file cannot be renamed over a folder, so the replacement gets as far as its temporary file
  // and then fails. The listing must show that this file was removed again.
  EXPECT_FALSE(posix_system.replace_file(t.path() / "target", "text").ok());
  EXPECT_EQ(entries(t.path()), Calls{"target"});
}

TEST(ReplaceFile, ReplacesWholeContent) {
  TempDir t;
  const fs::path f = t.path() / "f";
  // The old text is longer than the new one, so a writer that overwrote it in place without
  // cutting it would leave a tail behind.
  write(f, "a much longer previous content");
  ASSERT_TRUE(posix_system.replace_file(f, "new").ok());
  EXPECT_EQ(read(f), "new");
  EXPECT_EQ(entries(t.path()), Calls{"f"});
}

// A replacement cut short (the process killed between creating its
// temporary file and the rename) leaves "<name>.tmp-<pid>-<n>" behind; the
// next replacement of the file removes those, and only those.
TEST(ReplaceFile, RemovesWhatEarlierCutShortReplacementsLeft) {
  TempDir t;
  const fs::path f = t.path() / ".window-state.json";
  write(f, "old");
  const pid_t ended = fork();
  // The child leaves with _exit so that it does not run the test program's exit handlers or flush
  // its copied output buffers a second time.
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  // Until it is waited for, an ended child still occupies its process id. Afterwards the id
  // belongs to no running process, which is what makes a file carrying it a leftover.
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string dead = std::to_string(ended);
  const std::string own = std::to_string(getpid());
  // The parent of the test process is still running, so its id stands in for another writer whose
  // temporary file is in use.
  const std::string running = std::to_string(getppid());
  // One leftover of a process that has ended and one with this process's own id: both must go,
  // although the second id belongs to a running process.
  const Calls removed = {".window-state.json.tmp-" + dead + "-0", ".window-state.json.tmp-" + own + "-7"};
  // After the running writer's file, each name misses the pattern in one way: text after the
  // number, no number, no dash and number, a negative id, an id that is not a number, another
  // suffix, no leading dot, or a wholly different name.
  const Calls kept = {
      ".window-state.json.tmp-" + running + "-0",  // a running writer's
      ".window-state.json.tmp-" + dead + "-0.keep",
      ".window-state.json.tmp-" + dead + "-",
      ".window-state.json.tmp-" + dead,
      ".window-state.json.tmp--1-0",
      ".window-state.json.tmp-x-1",
      ".window-state.json.bak",
      "window-state.json.tmp-" + dead + "-0",
      "notes.txt",
  };
  for (const auto& name : removed) write(t.path() / name, "left");
  for (const auto& name : kept) write(t.path() / name, "mine");
  fs::create_directories(t.path() / (".window-state.json.tmp-" + dead + "-1"));  // a folder is not of its kind

  ASSERT_TRUE(posix_system.replace_file(f, "new").ok());
  // The folder has a leftover's exact name and is still expected to stay. The list is sorted
  // because entries returns its names sorted.
  Calls expected = kept;
  expected.push_back(".window-state.json");
  expected.push_back(".window-state.json.tmp-" + dead + "-1");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(t.path()), expected);
  EXPECT_EQ(read(f), "new");
  // Being listed is not enough: a file that was emptied or overwritten would still have its name,
  // so the content is compared as well.
  for (const auto& name : kept) EXPECT_EQ(read(t.path() / name), "mine") << name;
}

}  // namespace
}  // namespace kelvor
