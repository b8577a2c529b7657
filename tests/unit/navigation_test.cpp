// The navigation policy: classify_url row by row, the payment flag over a
// sequence, and the hooks' outcomes over the fake seam.

#include "core/navigation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/shell_state.hpp"
#include "kelvor/config.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

using V = NavigationVerdict;
using fake::FakeApplication;

std::string str(std::string_view s) { return std::string(s); }
// These are defined before kService and the tables because strings at namespace scope in one
// source file are initialised from top to bottom.
const std::string kApex = str(config::SERVICE_APEX_HOST);
const std::string kWww = str(config::SERVICE_WWW_HOST);
const std::string kPay = str(config::PAYMENT_AUTH_HOST);
const std::string kLocalHost = str(config::LOCAL_ASSET_HOST);
const std::string kLocalScheme = str(config::LOCAL_ASSET_SCHEME);

// Throws where an assertion would not do, since the function has to return a Url. A mistyped
// address then shows up as an error naming the text, not as a puzzling verdict.
Url parse(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) throw std::runtime_error("test URL does not parse: " + text);
  return *url;
}

// Verdicts are compared by name so that a failure prints a word and not a number.
const char* name_of(V v) {
  switch (v) {
    case V::Stay: return "Stay";
    case V::OpenExternally: return "OpenExternally";
    case V::Refuse: return "Refuse";
  }
  return "?";
}

// ---- classify_url -------------------------------------------------------------

struct Row {
  const char* name;
  // Parsing comes first, so an explicit :443 on https still counts as the service's own address,
  // while :8443 makes the same host an outside one. A subdomain or a trailing dot on the host also
  // makes it an outside one.
  std::string url;
  // Rows whose outcome depends on a payment being under way appear once with each value.
  bool flag_before;
  // A PDF is recognised by the end of the path, in any letter case and with query and fragment
  // left aside: /a.pdf?download=1#p2 counts. The path is not percent-decoded for this, so /a%2Epdf
  // stays in the window.
  V verdict;
  bool flag_after;
};

// Adds the address to the row name in the test output, since the name alone does not show what was
// classified.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name << " " << row.url; }

class ClassifyUrl : public ::testing::TestWithParam<Row> {};

TEST_P(ClassifyUrl, VerdictAndFlag) {
  const Row& row = GetParam();
  // classify_url takes the flag by reference and may change it, so each test works on its own
  // copy.
  bool flag = row.flag_before;
  // One side is a std::string so that the characters are compared; two plain char pointers would
  // be compared by address.
  EXPECT_EQ(name_of(classify_url(parse(row.url), flag)), std::string(name_of(row.verdict)));
  EXPECT_EQ(flag, row.flag_after);
}

const std::string kService = "https://" + kApex + "/dashboard";
// Neither service nor payment provider: this address goes out with the flag clear and stays in the
// window with it set.
const std::string kOutside = "https://bank.example/confirm";

INSTANTIATE_TEST_SUITE_P(
    Table, ClassifyUrl,
    ::testing::Values(
        // External schemes: the rest of the URL is not looked at, the flag not touched.
        Row{"mailto", "mailto:team@example.org", false, V::OpenExternally, false},
        Row{"mailto_flag_set", "mailto:team@example.org", true, V::OpenExternally, true},
        Row{"tel", "tel:+78001234567", false, V::OpenExternally, false},
        Row{"tg", "tg://resolve?domain=kelvor", true, V::OpenExternally, true},
        Row{"tg_with_credentials", "tg://user:pw@resolve", false, V::OpenExternally, false},
        // Schemes outside both groups.
        Row{"about_blank", "about:blank", false, V::Refuse, false},
        Row{"data", "data:text/html,hi", true, V::Refuse, true},
        Row{"blob", "blob:https://" + kApex + "/0d1f", false, V::Refuse, false},
        Row{"file", "file:///etc/passwd", false, V::Refuse, false},
        Row{"ws", "ws://" + kApex + "/socket", true, V::Refuse, true},
        Row{"wss", "wss://" + kApex + "/socket", false, V::Refuse, false},
        Row{"javascript", "javascript:alert(1)", false, V::Refuse, false},
        // Credentials: refused, never handed on; the flag is left alone.
        Row{"service_user", "https://user@" + kApex + "/", true, V::Refuse, true},
        Row{"service_password", "https://:secret@" + kApex + "/", false, V::Refuse, false},
        Row{"local_scheme_user", kLocalScheme + "://user@localhost/index.html", false, V::Refuse,
            false},
        // Local pages: see LocalAssetForms for the host form.
        Row{"local_scheme", kLocalScheme + "://localhost/index.html", false, V::Stay, false},
        Row{"local_scheme_other_host", kLocalScheme + "://elsewhere/index.html", false,
            V::Refuse, false},
        Row{"local_scheme_no_host", kLocalScheme + ":index.html", false, V::Refuse, false},
        // Service URLs clear the flag whatever follows.
        Row{"service", kService, false, V::Stay, false},
        Row{"service_clears_flag", kService, true, V::Stay, false},
        Row{"www", "https://" + kWww + "/plan?x=1#top", true, V::Stay, false},
        Row{"service_port_443", "https://" + kApex + ":443/plan", false, V::Stay, false},
        Row{"service_pdf", "https://" + kApex + "/files/guide.pdf", true, V::OpenExternally,
            false},
        Row{"service_pdf_capitals", "https://" + kApex + "/files/GUIDE.PDF", false,
            V::OpenExternally, false},
        Row{"service_pdf_with_query", "https://" + kApex + "/a.pdf?download=1#p2", false,
            V::OpenExternally, false},
        Row{"encoded_dot_is_not_pdf", "https://" + kApex + "/a%2Epdf", false, V::Stay, false},
        Row{"short_path", "https://" + kApex + "/pdf", false, V::Stay, false},
        // Plain http is handed to the system, service host or not.
        Row{"http_service", "http://" + kApex + "/dashboard", true, V::OpenExternally, true},
        Row{"http_outside_flag_set", "http://bank.example/", true, V::OpenExternally, true},
        // Payment provider.
        Row{"payment_sets_flag", "https://" + kPay + "/Merchant/Index", false, V::Stay, true},
        Row{"payment_flag_already_set", "https://" + kPay + "/Merchant/Index", true, V::Stay,
            true},
        Row{"payment_pdf", "https://" + kPay + "/offer.pdf", false, V::OpenExternally, false},
        Row{"payment_other_port", "https://" + kPay + ":8443/Merchant", false,
            V::OpenExternally, false},
        // Everything else on https: outside unless a payment is under way.
        Row{"outside", kOutside, false, V::OpenExternally, false},
        Row{"outside_during_payment", kOutside, true, V::Stay, true},
        Row{"outside_pdf_during_payment", "https://bank.example/receipt.pdf", true,
            V::OpenExternally, true},
        Row{"service_port_8443", "https://" + kApex + ":8443/", false, V::OpenExternally, false},
        Row{"service_port_8443_during_payment", "https://" + kApex + ":8443/", true, V::Stay,
            true},
        Row{"service_subdomain", "https://app." + kApex + "/", false, V::OpenExternally, false},
        Row{"service_trailing_dot", "https://" + kApex + "./", false, V::OpenExternally, false},
        Row{"https_localhost", "https://localhost/", false, V::OpenExternally, false},
        Row{"http_localhost", "http://localhost:8080/", false, V::OpenExternally, false},
        Row{"http_loopback", "http://127.0.0.1/", true, V::OpenExternally, true},
        Row{"https_loopback_during_payment", "https://127.0.0.1/", true, V::Stay, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The local origin the policy keeps is the one the window shell serves: the
// custom scheme on GTK, the reserved host on WebView2. The other form is
// refused, never handed on: on the user's machine it is someone's server.
struct LocalRow {
  const char* name;
  std::string url;
  // Passed as the third argument of classify_url. The table above leaves it out, and its
  // local_scheme row shows the custom scheme being kept in that case.
  LocalAssetForm served;
  V verdict;
};

void PrintTo(const LocalRow& row, std::ostream* os) { *os << row.name << " " << row.url; }

class LocalAssetForms : public ::testing::TestWithParam<LocalRow> {};

TEST_P(LocalAssetForms, OnlyTheServedFormStays) {
  const LocalRow& row = GetParam();
  // Each row runs with both flag values, because neither local pages nor the refused and external
  // addresses here may start or end a payment.
  for (bool flag_before : {false, true}) {
    bool flag = flag_before;
    // EXPECT_STREQ compares the characters of the two names, not their addresses.
    EXPECT_STREQ(name_of(classify_url(parse(row.url), flag, row.served)), name_of(row.verdict));
    EXPECT_EQ(flag, flag_before);
  }
}

using F = LocalAssetForm;
// With F::Host only plain http on port 80 of the reserved host stays; https or port 8080 on that
// host is refused. A PDF there stays in the window, unlike one from the service. The host must
// match exactly: its www subdomain and localhost are ordinary http addresses and go to the system.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalAssetForms,
    ::testing::Values(
        LocalRow{"scheme_served", kLocalScheme + "://localhost/index.html", F::Scheme, V::Stay},
        LocalRow{"scheme_served_other_host", kLocalScheme + "://elsewhere/", F::Scheme, V::Refuse},
        LocalRow{"scheme_served_http_host_port", "http://" + kLocalHost + ":8080/", F::Scheme,
                 V::Refuse},
        LocalRow{"scheme_served_https_host", "https://" + kLocalHost + "/index.html", F::Scheme,
                 V::Refuse},
        LocalRow{"scheme_served_host_pdf", "http://" + kLocalHost + "/guide.pdf", F::Scheme,
                 V::Refuse},
        LocalRow{"host_served_http", "http://" + kLocalHost + "/index.html", F::Host, V::Stay},
        LocalRow{"host_served_http_port_80", "http://" + kLocalHost + ":80/shell.css", F::Host,
                 V::Stay},
        LocalRow{"host_served_http_pdf", "http://" + kLocalHost + "/guide.pdf", F::Host, V::Stay},
        LocalRow{"host_served_http_other_port", "http://" + kLocalHost + ":8080/", F::Host,
                 V::Refuse},
        LocalRow{"host_served_https", "https://" + kLocalHost + "/index.html", F::Host,
                 V::Refuse},
        LocalRow{"host_served_https_port_pdf", "https://" + kLocalHost + ":8443/guide.pdf",
                 F::Host, V::Refuse},
        LocalRow{"host_served_scheme", kLocalScheme + "://localhost/index.html", F::Host,
                 V::Refuse},
        LocalRow{"host_served_localhost", "http://localhost:8080/", F::Host, V::OpenExternally},
        LocalRow{"scheme_served_localhost", "http://localhost:8080/", F::Scheme,
                 V::OpenExternally},
        LocalRow{"host_served_subdomain", "http://www." + kLocalHost + "/", F::Host,
                 V::OpenExternally}),
    [](const ::testing::TestParamInfo<LocalRow>& info) { return std::string(info.param.name); });

TEST(ClassifyUrlSequence, PaymentRoundTrip) {
  // One flag runs through the whole sequence, so each expectation depends on the calls before it
  // and their order matters.
  bool flag = false;
  EXPECT_EQ(classify_url(parse("https://" + kPay + "/Merchant/Index"), flag), V::Stay);
  EXPECT_TRUE(flag);
  EXPECT_EQ(classify_url(parse(kOutside), flag), V::Stay);
  EXPECT_TRUE(flag);
  // Refused and external URLs leave the flag alone.
  EXPECT_EQ(classify_url(parse("about:blank"), flag), V::Refuse);
  EXPECT_EQ(classify_url(parse("mailto:a@b.example"), flag), V::OpenExternally);
  EXPECT_TRUE(flag);
  // Arriving at a service page is what ends the payment, whichever page it is.
  EXPECT_EQ(classify_url(parse("https://" + kApex + "/payment/success"), flag), V::Stay);
  EXPECT_FALSE(flag);
  // The same address stayed in the window a few steps earlier; only the cleared flag makes the
  // difference.
  EXPECT_EQ(classify_url(parse(kOutside), flag), V::OpenExternally);
}

// A kept address can be classified twice: handle_new_window sends it to the main window, whose
// navigation hook then judges it again. The first answer must not move the flag in a way that
// turns the second one round.
TEST(ClassifyUrlSequence, StayIsStableWhenNothingElseIsClassified) {
  for (const std::string& text :
       {"https://" + kPay + "/Merchant", kService, kLocalScheme + "://localhost/index.html"}) {
    for (bool start : {false, true}) {
      bool flag = start;
      // The property speaks only of addresses that stay, so other verdicts are passed over.
      if (classify_url(parse(text), flag) != V::Stay) continue;
      EXPECT_EQ(classify_url(parse(text), flag), V::Stay) << text;
    }
  }
}

// ---- decide_navigation and the hooks --------------------------------------------

class Decide : public ::testing::Test {
 protected:
  // A fresh state for each test, with no payment under way and the failed mark unset.
  void SetUp() override {
    app.state = std::make_shared<ShellState>(parse(str(config::RELEASE_ORIGIN)));
  }
  // Reads the flag straight from the shared state, so it shows what the last decision left behind.
  bool payment() { return app.state->payment.payment_in_progress; }

  FakeApplication app;
};

TEST_F(Decide, OutcomesOfBothHooks) {
  struct Case {
    const char* name;
    std::string url;
    // What handle_navigation returns: true lets the web view load the address, false stops it,
    // whether the address was handed to the system or refused.
    bool navigation_answer;
    std::vector<std::string> opened;
    std::vector<std::string> main_navigates;  // by the new-window hook
  };
  // Query, fragment and letter case have to reach the opener unchanged, although the PDF check
  // itself looks only at the path.
  const std::string pdf = "https://" + kApex + "/docs/Guide.pdf?v=2&lang=ru#page=3";
  const std::vector<Case> cases = {
      {"stay", kService, true, {}, {kService}},
      {"external_pdf_full_text", pdf, false, {pdf}, {}},
      {"external_mailto", "mailto:team@example.org?subject=Hi", false,
       {"mailto:team@example.org?subject=Hi"}, {}},
      {"refuse", "about:blank", false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case keeps the journals apart. The state can be shared because
    // none of these addresses sets the payment flag.
    FakeApplication fresh;
    fresh.state = app.state;
    fake::FakeWindow& main = fresh.add_window("main");

    EXPECT_EQ(handle_navigation(fresh, parse(c.url)), c.navigation_answer);
    EXPECT_EQ(fresh.opened, c.opened);
    // Emptied so that the next check counts only what the new-window hook opens itself.
    fresh.opened.clear();

    // The answer is Deny for every verdict, since no second window is ever made. An address that
    // may stay is loaded in the main window instead.
    EXPECT_EQ(handle_new_window(fresh, parse(c.url)), platform::NewWindowResponse::Deny);
    EXPECT_EQ(fresh.opened, c.opened);
    EXPECT_EQ(main.view.navigations, c.main_navigates);
  }
}

TEST_F(Decide, OpenerFailureIsDropped) {
  app.fail("open_url");
  // The address was judged external, so the answer is false whether or not the opener managed to
  // open it; the web view must not load it as a fallback.
  EXPECT_FALSE(decide_navigation(app, parse("tg://resolve?domain=kelvor")));
  EXPECT_EQ(app.opened, std::vector<std::string>{"tg://resolve?domain=kelvor"});
  // A failing opener is not an abnormal end: later decisions still work.
  EXPECT_TRUE(decide_navigation(app, parse(kService)));
}

TEST_F(Decide, NewWindowWithoutMainOrWithFailingNavigationStillDenies) {
  // There is no main window yet to show the page in. The request is dropped, and the last check
  // confirms that it was not sent to the system browser in its place.
  EXPECT_EQ(handle_new_window(app, parse(kService)), platform::NewWindowResponse::Deny);
  fake::FakeWindow& main = app.add_window("main");
  main.view.fail("navigate");
  EXPECT_EQ(handle_new_window(app, parse(kService)), platform::NewWindowResponse::Deny);
  // One attempt only: a failed navigation is not repeated.
  EXPECT_EQ(main.view.count("navigate"), 1);
  EXPECT_TRUE(app.opened.empty());
}

TEST_F(Decide, NewWindowOnPaymentHostSetsFlagAndShowsItInMain) {
  // A window made as setup_shell makes it: its engine consults the navigation
  // hook, which takes the payment lock again.
  platform::WindowEntry entry;
  entry.label = "main";
  // This hook runs inside the navigate call that handle_new_window makes. The payment lock must be
  // free by then, or the hook would wait for a lock held further up its own call chain.
  entry.hooks.navigation = [this](const Url& url) { return handle_navigation(app, url); };
  ASSERT_TRUE(app.create_window(std::move(entry)).ok());
  const std::string pay = "https://" + kPay + "/Merchant/Index?inv=7";

  EXPECT_EQ(handle_new_window(app, parse(pay)), platform::NewWindowResponse::Deny);
  // The flag was set by the hook during navigate, not by the new-window request; the next test,
  // whose window has no hook, shows the request alone leaving it clear.
  EXPECT_TRUE(payment());
  EXPECT_EQ(app.fake_window("main")->view.navigations, std::vector<std::string>{pay});
}

TEST_F(Decide, NewWindowRequestsMoveNoFlagUntilMainNavigates) {
  // An engine decides the main window's navigation later, after the click
  // that asked for it has run to its end: this window's web view records the
  // request and asks no hook.
  fake::FakeWindow& main = app.add_window("main");
  const std::string pay = "https://" + kPay + "/Merchant/Index?inv=7";
  const std::string foreign = "https://bank.example/evil";

  // One click opens the provider, then a foreign page.
  EXPECT_EQ(handle_new_window(app, parse(pay)), platform::NewWindowResponse::Deny);
  EXPECT_FALSE(payment());
  // Judged while the flag is still clear, so the foreign page goes to the system browser. Had the
  // request for the provider already set the flag, this page would have been kept and loaded in
  // the main window.
  EXPECT_EQ(handle_new_window(app, parse(foreign)), platform::NewWindowResponse::Deny);
  EXPECT_EQ(app.opened, std::vector<std::string>{foreign});
  EXPECT_EQ(main.view.navigations, std::vector<std::string>{pay});

  // The provider's navigation proceeds: now the payment is under way.
  EXPECT_TRUE(handle_navigation(app, parse(pay)));
  EXPECT_TRUE(payment());
  // A service page asked for during the payment does not end it by the asking.
  EXPECT_EQ(handle_new_window(app, parse(kService)), platform::NewWindowResponse::Deny);
  EXPECT_TRUE(payment());
  // Only the navigation itself ends the payment. Until then the bank's pages can still be shown in
  // the window.
  EXPECT_TRUE(handle_navigation(app, parse(kService)));
  EXPECT_FALSE(payment());
}

TEST_F(Decide, FailedMarkAnswersFalseForEverything) {
  // The mark outranks classification. Even addresses that need no flag, such as mailto, are
  // answered with false and not opened, and the provider's address no longer sets the flag.
  app.state->payment.failed = true;
  fake::FakeWindow& main = app.add_window("main");
  EXPECT_FALSE(handle_navigation(app, parse(kService)));
  EXPECT_FALSE(handle_navigation(app, parse("mailto:a@b.example")));
  EXPECT_EQ(handle_new_window(app, parse(kService)), platform::NewWindowResponse::Deny);
  EXPECT_FALSE(handle_navigation(app, parse("https://" + kPay + "/Merchant")));
  EXPECT_FALSE(payment());
  EXPECT_TRUE(app.opened.empty());
  // Not even an attempt to navigate may reach the web view, so the list of calls is checked and
  // not just the navigations that succeeded.
  EXPECT_TRUE(main.view.calls.empty());
}

TEST_F(Decide, PreviewMovesNothingAndHandsNothingOn) {
  struct Case {
    const char* name;
    std::string url;
    bool flag_before;
    V verdict;
    // True only when the flag would end up with a different value. The provider's address moves it
    // from clear to set, but during a payment it changes nothing.
    bool moves_flag;
    // Tells whether the address would stay with the flag clear. The bank page during a payment is
    // the telling case: its verdict is Stay, yet this is false because only the payment keeps it
    // in the window.
    bool stays_without_payment;
  };
  const std::string pay = "https://" + kPay + "/Merchant/Index";
  const std::vector<Case> cases = {
      {"service_kept", kService, false, V::Stay, false, true},
      {"service_clears_flag", kService, true, V::Stay, true, true},
      {"payment_sets_flag", pay, false, V::Stay, true, true},
      {"payment_during_payment", pay, true, V::Stay, false, true},
      {"local_page", kLocalScheme + "://localhost/index.html", true, V::Stay, false, true},
      {"bank_during_payment", "https://bank.example/3ds", true, V::Stay, false, false},
      {"foreign_goes_out", "https://bank.example/3ds", false, V::OpenExternally, false, false},
      {"mailto_goes_out", "mailto:a@b.example", false, V::OpenExternally, false, false},
      {"refused", "about:blank", false, V::Refuse, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since a preview carries nothing over to the next one.
    app.state->payment.payment_in_progress = c.flag_before;
    const NavigationPreview p = preview_navigation(app, parse(c.url));
    EXPECT_STREQ(name_of(p.verdict), name_of(c.verdict));
    EXPECT_EQ(p.moves_payment_flag, c.moves_flag);
    EXPECT_EQ(p.stays_without_payment, c.stays_without_payment);
    // The preview works out the change but must not apply it, so the flag still has the value
    // given before the call.
    EXPECT_EQ(payment(), c.flag_before);
  }
  EXPECT_TRUE(app.opened.empty());

  app.state->payment.failed = true;
  // A service page would normally stay, so the Refuse below comes from the failed mark alone.
  const NavigationPreview failed = preview_navigation(app, parse(kService));
  EXPECT_STREQ(name_of(failed.verdict), "Refuse");
  EXPECT_FALSE(failed.moves_payment_flag);
}

// An opener that throws: the decision ends abnormally while holding the lock.
class ThrowingOpener : public FakeApplication {
 public:
  // Records the address through the base class before throwing, so opened counts the calls that
  // reached the opener.
  Status open_url(std::string url) override {
    (void)FakeApplication::open_url(url);
    throw std::runtime_error("opener crashed");
  }
};

TEST(DecideAbnormalEnd, SetsTheFailedMarkForGood) {
  ThrowingOpener app;
  app.state = std::make_shared<ShellState>(parse(str(config::RELEASE_ORIGIN)));
  // The exception must not leave decide_navigation: the caller gets a plain false, and the failed
  // mark is what remains of it.
  EXPECT_FALSE(decide_navigation(app, parse(kOutside)));
  EXPECT_TRUE(app.state->payment.failed);
  EXPECT_EQ(app.opened.size(), 1u);

  // The first address would otherwise stay and the second would reach the opener again. Both get
  // false, and the unchanged count shows that the opener was not called a second time.
  EXPECT_FALSE(decide_navigation(app, parse(kService)));
  EXPECT_FALSE(decide_navigation(app, parse(kOutside)));
  EXPECT_EQ(app.opened.size(), 1u);
  // The lock itself was released: nothing deadlocks above.
}

}  // namespace
}  // namespace kelvor
