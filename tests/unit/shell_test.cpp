// Start-up of the shell over the fake seam: order of set-up, the start-up
// script, failures, the title and the user-agent task.

#include "core/shell.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app_config.hpp"
#include "core/shell_state.hpp"
#include "kelvor/config.hpp"
#include "kelvor/web_bundle.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

using fake::FakeApplication;
using fake::FakeBuilder;
using fake::FakeWindow;
using fake::RecordingObserver;
using platform::NavigationPreview;
using platform::NavigationVerdict;
using platform::PageLoadEvent;

// Runs the shell's start-up code and its separate handlers against in-memory fakes, then compares
// recorded calls, changed state and stderr text with exact expectations. Cases that differ only in
// data are tables of named rows; the rest drive a FakeWindow, FakeApplication or FakeBuilder
// directly. The Startup fixture owns a builder and a recording store, and its start() has to run
// before a test reads the error text, the main window or its hooks. The fakes share one journal,
// so a test can check order across the builder, the application, its windows and its menus.
std::string str(std::string_view s) { return std::string(s); }

// The text has to be a valid URL, because the result is dereferenced. The expectation prints the
// text that did not parse.
Url parse(std::string_view text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return *url;
}

// ---- start-up script ------------------------------------------------------------

TEST(StartupScript, ExactBytes) {
  // The script's own CRLF line ends pass through unchanged, while the assignment line put in front
  // of it ends in a bare line feed.
  EXPECT_EQ(build_startup_script("https://kelvor.example", "(() => {\r\n  run();\r\n})();\r\n"),
            "window.__KELVOR_START_ORIGIN__ = \"https://kelvor.example\";\n"
            "(() => {\r\n  run();\r\n})();\r\n");
  // Empty input still yields the whole assignment line, with an empty string as its value.
  EXPECT_EQ(build_startup_script("", ""), "window.__KELVOR_START_ORIGIN__ = \"\";\n");
}

TEST(StartupScript, EscapesTheOrigin) {
  EXPECT_EQ(build_startup_script("a\\b\"c\nd\te\x01" "f\x1F" "\x7F" "ё", "x"),
            "window.__KELVOR_START_ORIGIN__ = "
            "\"a\\\\b\\\"c\\nd\\te\\u0001f\\u001f\x7F" "ё\";\nx");
}

// ---- titles ---------------------------------------------------------------------

struct TitleRow {
  const char* name;
  std::string title;
  std::string shown;  // "" = the title itself
};
// Named rows keep ctest's test names readable.
void PrintTo(const TitleRow& row, std::ostream* os) { *os << row.name; }

class TitleChanged : public ::testing::TestWithParam<TitleRow> {};

// The whole call list is compared, so a second set_title or any other request to the window fails
// the row too.
TEST_P(TitleChanged, SetsPageTitleOrProductName) {
  const TitleRow& row = GetParam();
  FakeWindow window("main");
  handle_title_changed(window, row.title);
  const std::string expected = row.shown.empty() ? row.title : row.shown;
  EXPECT_EQ(window.calls, std::vector<std::string>{"set_title " + expected});
}

// All of these go into a single title, so a check that misses just one of them would treat the
// title as text and fail the row. The characters take one, two or three bytes in UTF-8, which a
// bytewise test for ASCII spaces would not cover.
const std::string kAllSpaces =
    "\t\n\v\f\r \xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x81\xE2\x80\x82\xE2\x80\x83"
    "\xE2\x80\x84\xE2\x80\x85\xE2\x80\x86\xE2\x80\x87\xE2\x80\x88\xE2\x80\x89\xE2\x80\x8A"
    "\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80";

// Rows with an empty last field expect the title back byte for byte: outer spaces are not trimmed
// once there is any text, and an invalid byte such as FF counts as text. The row names become test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, TitleChanged,
    ::testing::Values(
        TitleRow{"empty", "", "Kelvor"},
        TitleRow{"spaces", "   ", "Kelvor"},
        TitleRow{"tabs_and_line_breaks", "\t\r\n\t", "Kelvor"},
        TitleRow{"no_break_spaces", "\xC2\xA0\xC2\xA0", "Kelvor"},
        TitleRow{"ideographic_spaces", "\xE3\x80\x80", "Kelvor"},
        TitleRow{"every_white_space_character", kAllSpaces, "Kelvor"},
        TitleRow{"text", "Главная — Kelvor", ""},
        TitleRow{"text_keeps_its_spaces", "  Мой план \xC2\xA0", ""},
        TitleRow{"zero_width_space_is_not_white", "\xE2\x80\x8B", ""},
        TitleRow{"byte_order_mark_is_not_white", "\xEF\xBB\xBF", ""},
        TitleRow{"next_line_then_text", "\xC2\x85x", ""},
        TitleRow{"invalid_utf8_is_not_white", " \xFF ", ""}),
    [](const ::testing::TestParamInfo<TitleRow>& info) { return std::string(info.param.name); });

TEST(TitleChangedFailure, IsDropped) {
  FakeWindow window("main");
  window.fail("set_title");
  handle_title_changed(window, "Тарифы");
  // The fake records a call even when it fails, so a count of one shows that the request was made
  // and not repeated.
  EXPECT_EQ(window.count("set_title"), 1);
}

// ---- page load, second instance ---------------------------------------------------

TEST(PageLoad, FinishedShowsEveryTimeStartedDoesNothing) {
  FakeWindow window("main");
  const Url url = parse("https://kelvor.example/");
  handle_page_load(window, url, PageLoadEvent::Started);
  EXPECT_TRUE(window.calls.empty());
  handle_page_load(window, url, PageLoadEvent::Finished);
  // The second show fails but is still recorded, which gives two entries. The window stays visible
  // from the first one, since a failed request changes no state.
  window.fail("show");
  handle_page_load(window, url, PageLoadEvent::Finished);
  EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "show"}));
  EXPECT_TRUE(window.state.visible);
}

TEST(SecondInstance, BringsMainForwardEachRequestIndependent) {
  FakeApplication app;
  handle_second_instance(app, {"kelvor-desktop", "--ignored"}, "/tmp");
  // No window labelled main exists yet, so the request must leave no trace in the shared journal.
  EXPECT_TRUE(app.events.empty());

  FakeWindow& main = app.add_window("main");
  main.state.minimized = true;
  handle_second_instance(app, {"kelvor-desktop"}, "/");
  EXPECT_EQ(main.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_TRUE(main.state.visible && main.state.focused && !main.state.minimized);

  // Only the call log is emptied here. With the first two requests failing, the same three calls
  // must appear again, so one failure may not stop the next step. The empty argument list and
  // directory make no difference either.
  main.calls.clear();
  main.fail("unminimize");
  main.fail("show");
  handle_second_instance(app, {}, "");
  EXPECT_EQ(main.calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
}

// ---- user agent -------------------------------------------------------------------

TEST(UserAgentTask, AppendsTheTokenOnce) {
  fake::FakeWebView view;
  view.agent = "Mozilla/5.0 (X11) AppleWebKit/605.1.15";
  ::testing::internal::CaptureStderr();
  append_desktop_user_agent(view);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(view.agent, "Mozilla/5.0 (X11) AppleWebKit/605.1.15 KelvorDesktop/0.1.0");

  view.agent = "";
  append_desktop_user_agent(view);
  // The token is joined with a space in front even when the agent is empty, so the result starts
  // with that space.
  EXPECT_EQ(view.agent, " KelvorDesktop/0.1.0");
}

TEST(UserAgentTask, FailureWritesOneLineAndKeepsTheAgent) {
  // Each pass breaks one half of the task, first reading the agent and then writing it. Both must
  // give the same single line, which contains the engine name set below, and leave the agent as it
  // was.
  for (const char* op : {"user_agent", "set_user_agent"}) {
    SCOPED_TRACE(op);
    fake::FakeWebView view;
    view.engine = "WebKitGTK";
    view.agent = "Agent/1";
    view.fail(op);
    ::testing::internal::CaptureStderr();
    append_desktop_user_agent(view);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Kelvor: unable to append desktop identifier to WebKitGTK User-Agent\n");
    EXPECT_EQ(view.agent, "Agent/1");
  }
}

// ---- configuration ------------------------------------------------------------------

TEST(AppConfigTest, MainWindowEntry) {
  const AppConfig config = materialise_config();

  // A fatal assertion, because the next line takes a reference to the first entry.
  ASSERT_EQ(config.windows.size(), 1u);
  const platform::WindowEntry& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.start_path, "index.html");
  EXPECT_EQ(w.title, "Kelvor");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 820);
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 640);
  EXPECT_TRUE(w.centered);
  // The window starts hidden and is shown by the page-load handler once a page has finished.
  EXPECT_FALSE(w.visible);
  // The four colour components are copied into a vector of int so that they compare as a whole and
  // print as numbers on failure.
  EXPECT_EQ(std::vector<int>(w.background_rgba, w.background_rgba + 4),
            (std::vector<int>{11, 15, 26, 255}));
  EXPECT_FALSE(w.devtools);
  // The configuration leaves the script empty; set-up fills it in on the entry it passes to
  // create_window, which SetupShellCreatesStateWindowAndTask checks.
  EXPECT_TRUE(w.initialization_script.empty());
}

// ---- the start colour -------------------------------------------------------------

struct BackgroundRow {
  const char* name;
  std::string url;
  // The address form in which the local pages are taken to be served for this row. The same URL
  // can give opposite answers under Scheme and Host.
  LocalAssetForm served;
  bool keeps;
};

// Prints the URL beside the name, so a failed row shows the address it was tried with.
void PrintTo(const BackgroundRow& row, std::ostream* os) { *os << row.name << " " << row.url; }

class StartBackground : public ::testing::TestWithParam<BackgroundRow> {};

TEST_P(StartBackground, StaysOnlyUnderTheShellsOwnPages) {
  const BackgroundRow& row = GetParam();
  EXPECT_EQ(keeps_start_background(parse(row.url), row.served), row.keeps);
}

const std::string kScheme = str(config::LOCAL_ASSET_SCHEME);
const std::string kHost = str(config::LOCAL_ASSET_HOST);
using Form = LocalAssetForm;

INSTANTIATE_TEST_SUITE_P(
    Table, StartBackground,
    ::testing::Values(
        BackgroundRow{"start_page", kScheme + "://localhost/index.html", Form::Scheme, true},
        BackgroundRow{"local_root", kScheme + "://localhost/", Form::Scheme, true},
        BackgroundRow{"start_page_host_form", "http://" + kHost + "/index.html", Form::Host, true},
        BackgroundRow{"host_form_on_another_port", "http://" + kHost + ":8080/index.html", Form::Host, false},
        BackgroundRow{"service_dashboard", str(config::RELEASE_ORIGIN) + "/dashboard", Form::Scheme, false},
        BackgroundRow{"service_host_form", str(config::RELEASE_ORIGIN) + "/dashboard", Form::Host, false},
        BackgroundRow{"payment_page", "https://" + str(config::PAYMENT_AUTH_HOST) + "/Merchant", Form::Scheme,
                      false},
        BackgroundRow{"about_blank", "about:blank", Form::Scheme, false},
        BackgroundRow{"data_page", "data:text/html,<p>x</p>", Form::Scheme, false},
        // The form this build does not serve is someone else's server.
        BackgroundRow{"host_form_not_served", "http://" + kHost + "/index.html", Form::Scheme, false},
        BackgroundRow{"scheme_form_not_served", kScheme + "://localhost/index.html", Form::Host, false},
        BackgroundRow{"scheme_other_host", kScheme + "://elsewhere/index.html", Form::Scheme, false},
        BackgroundRow{"scheme_with_user", kScheme + "://user@localhost/", Form::Scheme, false}),
    [](const ::testing::TestParamInfo<BackgroundRow>& info) { return std::string(info.param.name); });

// ---- run and setup_shell -------------------------------------------------------------

class Startup : public ::testing::Test {
 protected:
  // Captures stderr around the whole run and keeps it in err, so a test can check the exit status
  // and the text separately. It uses the recording store, so these tests touch no window-state
  // file.
  int start() {
    ::testing::internal::CaptureStderr();
    const int status = run(builder, store);
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }
  // Null until create_window has succeeded, so tests that depend on the window assert on it first
  // or start successfully.
  FakeWindow* main() { return builder.app.fake_window("main"); }

  FakeBuilder builder;
  std::shared_ptr<RecordingObserver> store = std::make_shared<RecordingObserver>();
  std::string err;
};

TEST_F(Startup, RegistersInOrderBuildsAndRunsTheLoop) {
  // A status other than zero shows that run returns what the event loop gave and not a fixed
  // success value.
  builder.loop_status = 7;
  EXPECT_EQ(start(), 7);
  EXPECT_EQ(err, "");
  EXPECT_EQ(builder.calls,
            (std::vector<std::string>{"register_single_instance", "register_window_state_store",
                                      "register_opener", "register_dialogs",
                                      "register_asset_server", "set_setup_hook",
                                      "add_menu_event_handler", "build", "run_event_loop"}));
  // The fake build initialises the stores before it calls the set-up hook, so the store is ready
  // when the main window is announced to it.
  EXPECT_EQ(store->calls, (std::vector<std::string>{"initialise", "window_created main"}));

  // What the set-up hook did, in order, across the application and its fakes.
  std::vector<std::string> events = builder.app.events;
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events[0], "register_single_instance");
  // The seven registrations take indexes 0 to 6, which puts build at 7. What follows comes from
  // the set-up hook, which the fake calls from inside build.
  EXPECT_EQ(events[7], "build");
  // The state is handed over before the window is created, so it is already there when the
  // window's hooks can first be called.
  EXPECT_EQ(events[8], "manage");
  EXPECT_EQ(events[9], "create_window main");
  EXPECT_EQ(events[10], "queue_webview_task main");
  EXPECT_EQ(events[11], "menus.create_predefined Отменить");
  EXPECT_EQ(events[events.size() - 3], "menus.create_menu_bar");
  // Handles count up from 1 with each successful creation and the menu bar is created last, so 30
  // means 29 entries and submenus before it. Adding or removing a menu entry changes this number.
  EXPECT_EQ(events[events.size() - 2], "menus.set_application_menu 30");
  EXPECT_EQ(events.back(), "run_event_loop");
  EXPECT_EQ(builder.app.menu.application_menu, platform::MenuHandle{30});
}

TEST_F(Startup, SetupShellCreatesStateWindowAndTask) {
  ASSERT_EQ(start(), 0);
  ShellState* state = builder.app.shell_state();
  ASSERT_NE(state, nullptr);
  // The parsed URL gains the root path, hence the slash that the origin constant lacks.
  EXPECT_EQ(state->start_url.href(), str(config::RELEASE_ORIGIN) + "/");
  EXPECT_TRUE(state->zoom.value == 1.0);
  EXPECT_FALSE(state->payment.payment_in_progress);
  EXPECT_FALSE(state->payment.failed);

  ASSERT_NE(main(), nullptr);
  // This is the entry exactly as set-up passed it to create_window, compared below with a freshly
  // made configuration.
  const platform::WindowEntry& spec = main()->entry;
  const AppConfig config = materialise_config();
  const platform::WindowEntry& entry = config.windows[0];
  EXPECT_EQ(spec.label, entry.label);
  EXPECT_EQ(spec.start_path, entry.start_path);
  EXPECT_EQ(spec.title, entry.title);
  EXPECT_FALSE(spec.visible);
  // The origin assignment has to come before the bundled script, so that the script can read the
  // value when it runs.
  EXPECT_EQ(spec.initialization_script,
            "window.__KELVOR_START_ORIGIN__ = \"" + str(config::RELEASE_ORIGIN) + "\";\n" +
                str(web::initialization_script()));
  // The page the start page moves to once the service answers, for the
  // engine to get ready.
  EXPECT_EQ(spec.warm_up_url, str(config::RELEASE_ORIGIN) + "/dashboard");

  // The hooks are wired to the shell's handlers.
  ASSERT_TRUE(spec.hooks.navigation && spec.hooks.preview_navigation && spec.hooks.new_window &&
              spec.hooks.title_changed && spec.hooks.page_load);
  EXPECT_TRUE(spec.hooks.navigation(parse(str(config::RELEASE_ORIGIN) + "/plan")));
  // The hook refuses the mail address for the window and passes it to the system opener instead,
  // as the next check shows.
  EXPECT_FALSE(spec.hooks.navigation(parse("mailto:team@example.org")));
  EXPECT_EQ(builder.app.opened, std::vector<std::string>{"mailto:team@example.org"});
  // The new window is denied, and the address is loaded in the main window's own web view.
  EXPECT_EQ(spec.hooks.new_window(parse(str(config::RELEASE_ORIGIN) + "/library"), platform::NewWindowStart::User),
            platform::NewWindowResponse::Deny);
  EXPECT_EQ(main()->view.navigations,
            std::vector<std::string>{str(config::RELEASE_ORIGIN) + "/library"});
  const std::string pay = "https://" + str(config::PAYMENT_AUTH_HOST) + "/Merchant/Index";
  EXPECT_EQ(spec.hooks.preview_navigation(parse(pay)),
            (NavigationPreview{NavigationVerdict::Stay, true, true}));
  EXPECT_FALSE(state->payment.payment_in_progress) << "a preview moves nothing";
  // This blank title and the finished load below are checked further down, through the window's
  // title and visibility.
  spec.hooks.title_changed(*main(), " ");
  spec.hooks.page_load(*main(), parse("https://kelvor.example/"), PageLoadEvent::Finished);
  ASSERT_TRUE(spec.hooks.keeps_start_background);
  EXPECT_FALSE(spec.hooks.keeps_start_background(parse(str(config::RELEASE_ORIGIN) + "/dashboard")));
  EXPECT_EQ(main()->state.title, "Kelvor");
  EXPECT_TRUE(main()->state.visible);

  // The queued user-agent task runs later, on the main window's web view.
  const std::string agent = main()->view.agent;
  // Queued tasks wait in the fake until this call, so the agent read just before is still the
  // unchanged one.
  builder.app.run_pending_tasks();
  EXPECT_EQ(main()->view.agent, agent + " KelvorDesktop/0.1.0");
}

TEST_F(Startup, AssetServerAnswersFromTheBundle) {
  ASSERT_EQ(start(), 0);
  ASSERT_TRUE(builder.asset_server);
  const platform::AssetResponse index = builder.asset_server("/", "kelvor://localhost");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type, "text/html");
  // An unknown path is answered with an HTML page, even when its name ends in .png.
  EXPECT_EQ(builder.asset_server("/no-such-file.png", "null").content_type, "text/html");
}

// The store of run(builder) keeps its file where the backend's system says.
TEST(StartupSystem, WindowStateGoesThroughTheBackendsFiles) {
  FakeBuilder builder;
  const std::filesystem::path file = builder.os.directory / ".window-state.json";
  // The file has to be in place before run, because the saved size is applied while the window is
  // being created.
  builder.os.files[file] =
      R"({"main": {"width": 1000, "height": 700, "x": 5, "y": 6, "prev_x": 0, "prev_y": 0,)"
      R"( "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})";
  ::testing::internal::CaptureStderr();
  // Without a store argument, run sets up its own window-state store on top of the builder's
  // system.
  ASSERT_EQ(run(builder), 0);
  ::testing::internal::GetCapturedStderr();
  FakeWindow* main = builder.app.fake_window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->state.inner, (platform::Size{1000, 700}));
  EXPECT_EQ(builder.os.count("run_on_thread"), 1);
  EXPECT_EQ(builder.os.calls.front(), "config_directory");
}

// When the thread cannot be started, run reports it and returns 101 before build is reached.
TEST(StartupSystem, NoConfigurationThreadEndsWith101) {
  FakeBuilder builder;
  builder.os.fail("run_on_thread");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(builder), 101);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "unable to create thread with 8MiB stack\n");
  EXPECT_EQ(builder.count("build"), 0);
}

TEST_F(Startup, HandlersReachTheShell) {
  ASSERT_EQ(start(), 0);
  builder.menu_event("zoom-in");
  // One step up from the initial zoom of 1.0.
  EXPECT_EQ(main()->view.zooms, std::vector<double>{1.1});
  main()->state.minimized = true;
  builder.second_instance(builder.app, {"kelvor-desktop"}, "/");
  EXPECT_FALSE(main()->state.minimized);
}

struct FatalRow {
  const char* name;
  // Sets up the failure on the fakes before start() runs.
  std::function<void(FakeBuilder&)> arrange;
  // Only the part after the fixed "Unable to run Kelvor: " prefix.
  std::string error;
};
void PrintTo(const FatalRow& row, std::ostream* os) { *os << row.name; }

// Startup already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class StartupFailure : public Startup, public ::testing::WithParamInterface<FatalRow> {};

TEST_P(StartupFailure, EndsWith101AndTheError) {
  GetParam().arrange(builder);
  EXPECT_EQ(start(), 101);
  EXPECT_EQ(err, "Unable to run Kelvor: " + GetParam().error + "\n");
  EXPECT_EQ(builder.count("run_event_loop"), 0);
}

// The rows follow start-up from build to installing the menu. fail_at(1) hits the first creation
// of any kind, which is a predefined entry, so the error names create_predefined.
INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailure,
    ::testing::Values(
        FatalRow{"build", [](FakeBuilder& b) { b.fail("build"); }, "fake: build failed"},
        FatalRow{"window", [](FakeBuilder& b) { b.app.fail("create_window"); },
                 "fake: create_window failed"},
        FatalRow{"queue", [](FakeBuilder& b) { b.app.fail("queue_webview_task"); },
                 "fake: queue_webview_task failed"},
        FatalRow{"first_menu_entry", [](FakeBuilder& b) { b.app.menu.fail_at(1); },
                 "fake: create_predefined failed"},
        FatalRow{"menu_item", [](FakeBuilder& b) { b.app.menu.fail("create_item"); },
                 "fake: create_item failed"},
        FatalRow{"menu_bar", [](FakeBuilder& b) { b.app.menu.fail("create_menu_bar"); },
                 "fake: create_menu_bar failed"},
        FatalRow{"install_menu", [](FakeBuilder& b) { b.app.menu.fail("set_application_menu"); },
                 "fake: set_application_menu failed"}),
    [](const ::testing::TestParamInfo<FatalRow>& info) { return std::string(info.param.name); });

TEST(ReleaseOrigin, ParseFailureIsReportedAsAConstantFault) {
  auto bad = parse_release_origin("not a url");
  ASSERT_FALSE(bad.ok());
  // The message is a fixed text and does not include the string that failed to parse.
  EXPECT_EQ(bad.error().message, "constant release origin");
  auto good = parse_release_origin(config::RELEASE_ORIGIN);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->origin(), str(config::RELEASE_ORIGIN));
}

}  // namespace
}  // namespace kelvor
