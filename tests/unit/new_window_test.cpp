// New-window requests: only the user's reach the policy, and none opens a window.

#include "core/new_window.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/shell_state.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

// Dereferences the result unchecked, so a row may hold only text that Url::parse accepts.
Url parse(const std::string& text) { return *Url::parse(text); }

// The hook as the shell installs it, over the fake seam: what reaches the
// system opener and what the main window navigates to.
struct Row {
  const char* name;
  std::string url;
  NewWindowStart start;
  std::vector<std::string> opened;
  std::vector<std::string> navigated;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name << " " << row.url; }

class RequestNewWindow : public ::testing::TestWithParam<Row> {};

TEST_P(RequestNewWindow, OnlyTheUsersReachThePolicy) {
  const Row& row = GetParam();
  fake::FakeApplication app;
  app.state = std::make_shared<ShellState>(parse("https://kelvor.ru"));
  fake::FakeWindow& main = app.add_window("main");
  EXPECT_EQ(request_new_window(app, parse(row.url), row.start), platform::NewWindowResponse::Deny);
  EXPECT_EQ(app.opened, row.opened);
  EXPECT_EQ(main.view.navigations, row.navigated);
}

using S = NewWindowStart;
INSTANTIATE_TEST_SUITE_P(
    Table, RequestNewWindow,
    ::testing::Values(
        Row{"user_foreign_opens_externally", "https://example.org/x", S::User, {"https://example.org/x"}, {}},
        Row{"user_service_stays", "https://kelvor.ru/plan", S::User, {}, {"https://kelvor.ru/plan"}},
        Row{"script_foreign_dropped", "https://example.org/x", S::Script, {}, {}},
        Row{"script_mail_dropped", "mailto:a@example.org", S::Script, {}, {}},
        Row{"script_service_dropped", "https://kelvor.ru/plan", S::Script, {}, {}}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelvor
