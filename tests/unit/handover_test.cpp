// The single-instance message: its encoding, round trips, and decoding of
// malformed or foreign payloads.

#include "platform/handover.hpp"

#include <gtest/gtest.h>

#include "base/unicode.hpp"

namespace kelvor::platform {
namespace {

using namespace std::string_literals;
using Args = std::vector<std::string>;
// UTF-8 form of U+FFFD, the text both encoders and the decoder must put in place of what UTF-8
// cannot carry.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

// The std::string literals with the s suffix keep their embedded NULs; a plain literal would be
// compared only up to the first one. No NUL closes the message, so the one at the end here is the
// empty third argument.
TEST(Handover, EncodesCwdThenOneNulBeforeEachArgument) {
  EXPECT_EQ(encode_handover("/home/u", Args{"/usr/bin/kelvor", "--x", ""}),
            "/home/u\0/usr/bin/kelvor\0--x\0"s);
  // The UTF-16 overload has to produce the same UTF-8 wire form: ü is one unit on input and the
  // two bytes C3 BC in the message.
  EXPECT_EQ(encode_handover(u"C:\\Users\\ü", std::vector<std::u16string>{u"C:\\kelvor.exe"}),
            "C:\\Users\\\xC3\xBC\0C:\\kelvor.exe"s);
  EXPECT_EQ(encode_handover("", Args{}), "");
}

TEST(Handover, RoundTrips) {
  // The first two rows keep "no arguments" apart from "one empty argument": they encode to zero
  // bytes and to a single NUL. The "a|b" argument shows that a bar is ordinary text outside the
  // legacy form.
  const std::vector<Handover> cases = {
      {"", {}, ""},
      {"", {""}, ""},
      {"/", {"kelvor"}, ""},
      {"/home/пользователь", {"/opt/kelvor", "файл.txt", "a|b", "", "😀"}, ""},
      {"C:\\Program Files\\Kelvor", {"C:\\Program Files\\Kelvor\\kelvor.exe", "", ""}, ""},
  };
  for (const Handover& h : cases) {
    EXPECT_EQ(decode_handover(kHandoverType, encode_handover(h.cwd, h.args)), h);
    std::vector<std::u16string> wide;
    for (const auto& a : h.args) wide.push_back(unicode::utf8_to_utf16(a));
    // The wide path must decode to the very same UTF-8 value, so a receiver cannot tell which
    // overload built the message.
    EXPECT_EQ(decode_handover(kHandoverType, encode_handover(unicode::utf8_to_utf16(h.cwd), wide)),
              h);
  }
}

TEST(Handover, UnrepresentableCharactersBecomeReplacementCharacters) {
  const std::string r(kFffd);
  struct Row {
    const char* name;
    std::string input;
    std::string encoded;
  };
  // A broken sequence costs one replacement for each longest prefix that could still have become
  // valid. E2 82 is a proper start and gives one, while in ED A0 80 the second byte may not follow
  // ED, so each of the three bytes gives its own. The literal before "a" is split because a hex
  // escape would otherwise swallow that letter as a digit.
  const Row bytes[] = {
      {"stray continuation byte", "a\x80z", "a" + r + "z"},
      {"invalid lead byte", "\xFF\xFE", r + r},
      {"truncated sequence, one replacement", "\xE2\x82", r},
      {"truncated then ASCII", "\xF0\x9F\x98" "a", r + "a"},
      {"overlong", "\xC0\xAF", r + r},
      {"encoded surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"NUL inside a text", "a\0b"s, "a" + r + "b"},
      {"valid stays", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const Row& row : bytes) {
    SCOPED_TRACE(row.name);
    // The same text serves as directory and as argument, so both positions are covered. An inner
    // NUL must be replaced, since the NUL between the fields is the only separator.
    EXPECT_EQ(encode_handover(row.input, Args{row.input}), row.encoded + '\0' + row.encoded);
  }
  struct WideRow {
    const char* name;
    std::u16string input;
    std::string encoded;
  };
  // Each surrogate without its partner gives one replacement, so a pair in the wrong order gives
  // two.
  const WideRow wide[] = {
      {"lone high surrogate", u"a\xD800z", "a" + r + "z"},
      {"lone low surrogate", u"\xDC00", r},
      {"high surrogate at the end", u"a\xD83D", "a" + r},
      {"reversed pair", u"\xDE00\xD83D", r + r},
      {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {"NUL inside a text", u"a\0b"s, "a" + r + "b"},
  };
  for (const WideRow& row : wide) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(encode_handover(row.input, {row.input}), row.encoded + '\0' + row.encoded);
  }
}

// The token travels ahead of the rest; the other forms carry none.
TEST(Handover, ActivationTokenTravelsAheadOfTheCommandLine) {
  const std::string r(kFffd);
  struct Row {
    const char* name;
    std::string token;
    Handover expected;
  };
  const Row rows[] = {
      {"Wayland token", "a1b2c3-XDG", {"/home/u", {"kelvor", "x"}, "a1b2c3-XDG"}},
      {"X11 startup id", "launcher-42_TIME1234", {"/home/u", {"kelvor", "x"}, "launcher-42_TIME1234"}},
      {"none", "", {"/home/u", {"kelvor", "x"}, ""}},
      {"NUL and bad UTF-8 replaced", "a\0b\xFF"s, {"/home/u", {"kelvor", "x"}, "a" + r + "b" + r}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An empty token still leaves its NUL at the front. Only the message type tells the decoder
    // that the first field is a token and not the directory.
    const std::string payload = encode_handover(row.token, "/home/u", Args{"kelvor", "x"});
    EXPECT_EQ(decode_handover(kHandoverTokenType, payload), row.expected);
  }
  EXPECT_EQ(encode_handover("tok", "/h", Args{"k"}), "tok\0/h\0k"s);
  EXPECT_EQ(decode_handover(kHandoverType, "/h\0k"s)->activation_token, "");
}

TEST(Handover, LegacyFormIsNulTerminatedAndSplitAtBars) {
  EXPECT_EQ(decode_handover(kHandoverLegacyType, "/home/u|kelvor|--x\0"s),
            (Handover{"/home/u", {"kelvor", "--x"}, ""}));
  EXPECT_EQ(decode_handover(kHandoverLegacyType, "/home/u\0ignored|after"s),
            (Handover{"/home/u", {}, ""}));
  // Two bars separate three empty pieces: the directory and two empty arguments.
  EXPECT_EQ(decode_handover(kHandoverLegacyType, "||\0"s), (Handover{"", {"", ""}, ""}));
  EXPECT_EQ(decode_handover(kHandoverLegacyType, "\0"s), (Handover{"", {}, ""}));
}

TEST(Handover, DropsOtherTypesAndMalformedOrOversizedPayloads) {
  // This payload is well formed, so the type number alone causes the refusal.
  EXPECT_FALSE(decode_handover(0, "/home/u\0kelvor"s));
  EXPECT_FALSE(decode_handover(1541, "/home/u\0kelvor"s));
  EXPECT_FALSE(decode_handover(1545, "/home/u\0kelvor"s));
  EXPECT_FALSE(decode_handover(kHandoverTokenType, "token-without-its-NUL")) << "no token framing";
  EXPECT_FALSE(decode_handover(kHandoverLegacyType, "/home/u|kelvor")) << "no terminating NUL";
  EXPECT_FALSE(decode_handover(kHandoverLegacyType, ""));

  // The limit is inclusive, and in the legacy form the closing NUL counts towards it: the same
  // text plus its NUL is one byte too long.
  const std::string limit(kHandoverMaxPayload, 'a');
  EXPECT_TRUE(decode_handover(kHandoverType, limit));
  EXPECT_FALSE(decode_handover(kHandoverType, limit + "a"));
  EXPECT_FALSE(decode_handover(kHandoverLegacyType, limit + '\0'));
}

TEST(Handover, DecodedTextsAreAlwaysUtf8) {
  const std::string r(kFffd);
  EXPECT_EQ(decode_handover(kHandoverType, "/h\xFF\0a\xC3"s), (Handover{"/h" + r, {"a" + r}, ""}));
  // The cut-off sequence E2 82 must not swallow the bar after it, or the argument x would be lost.
  EXPECT_EQ(decode_handover(kHandoverLegacyType, "\xE2\x82|x\0"s), (Handover{r, {"x"}, ""}));
  EXPECT_EQ(decode_handover(kHandoverType, ""), (Handover{"", {}, ""}));
}

}  // namespace
}  // namespace kelvor::platform
