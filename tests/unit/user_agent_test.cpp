// The desktop token in the user agent.

#include "core/user_agent.hpp"

#include <gtest/gtest.h>

namespace kelvor {
namespace {

TEST(UserAgent, TokenIsFixedText) {
  EXPECT_EQ(DESKTOP_UA_TOKEN, " KelvorDesktop/0.1.0");
  EXPECT_EQ(DESKTOP_UA_TOKEN.size(), 20u);
}

TEST(UserAgent, AppendsTheTokenOnceAndKeepsTheAgent) {
  const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 Safari/605.1.15";
  EXPECT_EQ(append_desktop_token(agent), agent + " KelvorDesktop/0.1.0");
  // No separator of its own, no search for a token already there.
  EXPECT_EQ(append_desktop_token("A "), "A  KelvorDesktop/0.1.0");
  EXPECT_EQ(append_desktop_token(append_desktop_token("A")), "A KelvorDesktop/0.1.0 KelvorDesktop/0.1.0");
}

TEST(UserAgent, EmptyAgentGivesTheTokenAlone) {
  EXPECT_EQ(append_desktop_token(std::string_view{}), " KelvorDesktop/0.1.0");
}

TEST(UserAgent, InvalidUtf8BecomesReplacementCharacters) {
  // 0xFF cannot occur in UTF-8, so that one byte becomes U+FFFD, the bytes EF BF BD, while its
  // neighbours stay.
  EXPECT_EQ(append_desktop_token("a\xFFz"), "a\xEF\xBF\xBDz KelvorDesktop/0.1.0");
}

}  // namespace
}  // namespace kelvor
