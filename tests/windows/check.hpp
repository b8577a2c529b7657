// A small test runner for the Windows executables (GoogleTest is not built
// for MinGW-w64): TEST_CASE(name) { CHECK(...); }, and main() calls run_all.
// Prints each case and every failed check; exits 1 when any check failed.
#pragma once

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>


namespace kelvor::test {

// TEST_CASE defines a function and a static Registration that adds it to cases() before main
// starts. run_all walks that list, calls the wanted cases and judges each by whether failures()
// grew while it ran. The check macros report through fail, which prints and counts but does not
// stop the case; only REQUIRE returns from it. CHECK_EQ turns both values into text with the
// describe overloads.
struct Case {
  const char* name;
  void (*run)();
};

// The list is built on first use, so a static Registration can add to it whatever the order of
// initialization. Being inline, the function shares one list among all source files.
inline std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}
inline int& failures() {
  static int count = 0;
  return count;
}

// Only the pointer to the name is kept, so the text must outlive the run; TEST_CASE passes a
// string literal.
struct Registration {
  Registration(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

inline std::string describe(std::string_view s) { return '"' + std::string(s) + '"'; }
inline std::string describe(const std::string& s) { return describe(std::string_view(s)); }
inline std::string describe(const char* s) { return describe(std::string_view(s)); }
// Printable ASCII stays as it is and other units become four hex digits, so U+00E9 shows as
// \x00E9. A surrogate pair shows as two escapes.
inline std::string describe(std::u16string_view s) {
  std::string out = "u\"";
  for (char16_t unit : s) {
    if (unit >= 0x20 && unit < 0x7F) {
      out += static_cast<char>(unit);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%04X", static_cast<unsigned>(unit));
      out += hex;
    }
  }
  return out + '"';
}
// Each wchar_t becomes one char16_t, which loses nothing on Windows, where both have 16 bits.
inline std::string describe(std::wstring_view s) {
  return describe(std::u16string(s.begin(), s.end()));
}
inline std::string describe(const std::wstring& s) { return describe(std::wstring_view(s)); }
inline std::string describe(const std::u16string& s) { return describe(std::u16string_view(s)); }
template <class T>
std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>, std::string> describe(T value) {
  if constexpr (std::is_enum_v<T>) {
    // Scoped enums have no stream output, so the number is printed.
    return std::to_string(static_cast<long long>(value));
  } else {
    std::ostringstream out;
    out << value;
    // Integers of four bytes or more also show their hex form: 255 gives "255 (0xff)", and a
    // 32-bit -1 ends in "(0xffffffff)".
    if constexpr (std::is_integral_v<T> && sizeof(T) >= 4) out << " (0x" << std::hex << value << ")";
    return out.str();
  }
}
template <class T>
std::string describe(const std::vector<T>& items) {
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + describe(items[i]);
  return out + "}";
}

// Flushed at once, so the message is not lost if the case crashes afterwards.
inline void fail(const char* file, int line, const std::string& what) {
  ++failures();
  std::printf("    %s:%d: %s\n", file, line, what.c_str());
  std::fflush(stdout);
}

// Runs the cases named on the command line, or all of them.
inline int run_all(int argc, char** argv) {
  int ran = 0;
  for (const Case& c : cases()) {
    // Without arguments every case is wanted; otherwise a name must match one of them exactly.
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], c.name) == 0;
    if (!wanted) continue;
    // The count covers the whole run, so a case is judged by the difference.
    int before = failures();
    std::printf("  %s\n", c.name);
    std::fflush(stdout);
    c.run();
    std::printf("  %s: %s\n", c.name, failures() == before ? "ok" : "FAILED");
    std::fflush(stdout);
    ++ran;
  }
  // A misspelled name runs nothing and must not pass as success, hence a separate exit code.
  if (ran == 0) {
    std::printf("no test case matched\n");
    return 2;
  }
  return failures() == 0 ? 0 : 1;
}

}  // namespace kelvor::test

// The function is declared first so that the registration can take its address; the last line
// opens the definition, whose body the user writes.
#define TEST_CASE(name)                                                           \
  static void name();                                                             \
  static const ::kelvor::test::Registration name##_registration(#name, &name); \
  static void name()

// The do-while makes the macro a single statement, so it also works in an if without braces that
// is followed by else.
#define CHECK(expr)                                                   \
  do {                                                                \
    if (!(expr)) ::kelvor::test::fail(__FILE__, __LINE__, "CHECK(" #expr ")"); \
  } while (0)

// The references evaluate each argument once and keep temporaries alive until the message is
// built. Both types need a describe overload, even if the check passes.
#define CHECK_EQ(actual, expected)                                                  \
  do {                                                                              \
    const auto& kelvor_actual = (actual);                                           \
    const auto& kelvor_expected = (expected);                                       \
    if (!(kelvor_actual == kelvor_expected))                                        \
      ::kelvor::test::fail(__FILE__, __LINE__,                                      \
                           "CHECK_EQ(" #actual ", " #expected "): " +               \
                               ::kelvor::test::describe(kelvor_actual) + " != " +   \
                               ::kelvor::test::describe(kelvor_expected));          \
  } while (0)

// Like CHECK, but leaves the test case when it fails.
#define REQUIRE(expr)                                                    \
  do {                                                                   \
    if (!(expr)) {                                                       \
      ::kelvor::test::fail(__FILE__, __LINE__, "REQUIRE(" #expr ")");    \
      return;                                                            \
    }                                                                    \
  } while (0)
