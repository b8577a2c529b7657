// The deployment values reach every place that uses them from the deployment
// file alone. Built twice: in the normal tree against config/kelvor.conf, and
// by the alternate-deployment test against tests/unit/fixtures/alternate.conf.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "core/asset_bundle.hpp"
#include "core/menu.hpp"
#include "core/navigation.hpp"
#include "core/shell.hpp"
#include "core/shell_state.hpp"
#include "kelvor/config.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

// Reads the file on its own, apart from the build's handling of it, so the tests have a second
// source to compare with. Only lines of the form NAME = "value" count; others are skipped, and a
// repeated name keeps its last value. A file that can't be opened gives an empty map, which the
// size check in the first test catches.
std::map<std::string, std::string> read_deployment_file() {
  std::ifstream in(KELVOR_DEPLOYMENT_FILE);
  std::map<std::string, std::string> values;
  const std::regex line_re(R"(^\s*([A-Z_]+)\s*=\s*"([^"]*)\"\s*$)");
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    // The match refers to the text in line, so name and value are copied into the map before the
    // next getline replaces it.
    if (std::regex_match(line, m, line_re)) values[m[1]] = m[2];
  }
  return values;
}

Url parse(const std::string& text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return *url;
}

TEST(Deployment, HeaderCarriesTheFileValues) {
  const auto file = read_deployment_file();
  const std::map<std::string, std::string_view> header = {
      {"PRODUCT_NAME", config::PRODUCT_NAME},
      {"PRODUCT_VERSION", config::PRODUCT_VERSION},
      {"PACKAGE_NAME", config::PACKAGE_NAME},
      {"PACKAGE_DESCRIPTION", config::PACKAGE_DESCRIPTION},
      {"APP_IDENTIFIER", config::APP_IDENTIFIER},
      {"RELEASE_ORIGIN", config::RELEASE_ORIGIN},
      {"SERVICE_APEX_HOST", config::SERVICE_APEX_HOST},
      {"SERVICE_WWW_HOST", config::SERVICE_WWW_HOST},
      {"PAYMENT_AUTH_HOST", config::PAYMENT_AUTH_HOST},
      {"LOCAL_ASSET_SCHEME", config::LOCAL_ASSET_SCHEME},
      {"LOCAL_ASSET_HOST", config::LOCAL_ASSET_HOST},
      {"PRIVACY_URL", config::PRIVACY_URL},
      {"SUPPORT_BOT_URL", config::SUPPORT_BOT_URL},
  };
  // With equal sizes and each header name found in the file, neither side can have a name the
  // other lacks. A name missing from the file makes at() throw, which also fails the test.
  ASSERT_EQ(file.size(), header.size());
  for (const auto& [key, value] : header) EXPECT_EQ(file.at(key), value) << key;
}

TEST(Deployment, NavigationPolicyUsesTheConfiguredHosts) {
  const auto v = read_deployment_file();
  struct Row {
    std::string url;
    NavigationVerdict verdict;
    // classify_url takes the flag by reference. Among these rows only the payment host raises it.
    bool flag_after;
  };
  const Row rows[] = {
      {"https://" + v.at("SERVICE_APEX_HOST") + "/plan", NavigationVerdict::Stay, false},
      {"https://" + v.at("SERVICE_WWW_HOST") + "/plan", NavigationVerdict::Stay, false},
      {std::string(config::LOCAL_ASSET_ORIGIN) + "/index.html", NavigationVerdict::Stay, false},
      {"https://" + v.at("PAYMENT_AUTH_HOST") + "/pay", NavigationVerdict::Stay, true},
      {"https://kelvor-unrelated.example/", NavigationVerdict::OpenExternally, false},
  };
  for (const auto& row : rows) {
    // Starts afresh for each row, so the payment row can't leak its flag into the next one.
    bool flag = false;
    EXPECT_EQ(classify_url(parse(row.url), flag), row.verdict) << row.url;
    EXPECT_EQ(flag, row.flag_after) << row.url;
  }
}

TEST(Deployment, LocalOriginIsTheFormThisShellServes) {
  // The GTK shell serves the custom scheme; the reserved host's http(s)
  // form is someone else's server on this machine.
  const auto v = read_deployment_file();
  // The scheme form is served under the fixed host "localhost"; LOCAL_ASSET_HOST appears only in
  // the http and https forms refused below.
  const std::string scheme_form = v.at("LOCAL_ASSET_SCHEME") + "://localhost";
  EXPECT_EQ(config::LOCAL_ASSET_ORIGIN, scheme_form);
  for (const std::string& other : {"http://" + v.at("LOCAL_ASSET_HOST") + ":8080/x.pdf",
                                   "https://" + v.at("LOCAL_ASSET_HOST") + "/index.html"}) {
    bool flag = false;
    EXPECT_EQ(classify_url(parse(other), flag), NavigationVerdict::Refuse) << other;
  }
}

TEST(Deployment, StartupScriptAndPolicyCarryTheOrigin) {
  const auto v = read_deployment_file();
  const std::string origin = parse(v.at("RELEASE_ORIGIN")).origin();
  const std::string script = build_startup_script(origin, "");
  // Compares the whole script, so with an empty second argument nothing may follow the origin
  // line.
  EXPECT_EQ(script, "window.__KELVOR_START_ORIGIN__ = \"" + origin + "\";\n");
  const std::string csp = local_content_security_policy();
  EXPECT_NE(csp.find("connect-src " + v.at("RELEASE_ORIGIN")), std::string::npos) << csp;
}

TEST(Deployment, MenuUsesTheConfiguredLinks) {
  const auto v = read_deployment_file();
  // The label check runs only if the entry is found; without this flag a menu that lost its
  // website entry would pass.
  bool website_label_found = false;
  for (const auto& submenu : menu_model()) {
    for (const auto& entry : submenu.entries) {
      if (entry.id == "website") {
        EXPECT_EQ(entry.label, "Сайт " + v.at("SERVICE_APEX_HOST"));
        website_label_found = true;
      }
    }
  }
  EXPECT_TRUE(website_label_found);

  // The fake application records what would be opened or navigated, so no browser starts. Three of
  // the events open links outside, in the order sent; "plan" must instead move the main window,
  // which therefore has to exist first.
  fake::FakeApplication app;
  app.state = std::make_shared<ShellState>(parse(v.at("RELEASE_ORIGIN")));
  app.add_window("main");
  for (const char* id : {"support", "website", "privacy", "plan"}) handle_menu_event(app, id);
  const std::vector<std::string> expected_opened = {
      v.at("SUPPORT_BOT_URL"), v.at("RELEASE_ORIGIN"), v.at("PRIVACY_URL")};
  EXPECT_EQ(app.opened, expected_opened);
  ASSERT_EQ(app.fake_window("main")->view.navigations.size(), 1u);
  // Built by plain joining, so RELEASE_ORIGIN has to be written without a trailing slash for this
  // to match.
  EXPECT_EQ(app.fake_window("main")->view.navigations[0], v.at("RELEASE_ORIGIN") + "/plan");
}

}  // namespace
}  // namespace kelvor
