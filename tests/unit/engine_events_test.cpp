// What the engine does by itself, from the window's side of the seam: each
// event raised on the fake window reaches the shell's hook that setup_shell
// installed, and each of the shell's answers comes back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/shell.hpp"
#include "kelvor/config.hpp"
#include "support/fake_platform.hpp"

namespace kelvor {
namespace {

using fake::FakeBuilder;
using fake::FakeWindow;
using platform::LoadErrorKind;
using platform::PermissionKind;

// Runs the application on a fake platform and checks that engine events get the shell's answers.
// SetUp starts the program and takes its main window; a row then raises events on that window and
// boils what came of them down to one string to compare. The results are read back from the fakes:
// questions asked, pages shown, reloads, recorded calls, addresses opened in the system.
// GoogleTest builds the fixture anew for each test, so no row sees what another one left there.
const std::string kService = "https://" + std::string(config::SERVICE_APEX_HOST);
// The host the configuration names for payments. PaymentProviderCameraDenied shows that being
// named there does not bring the camera.
const std::string kPay = "https://" + std::string(config::PAYMENT_AUTH_HOST);
// Microseconds, the unit of check_at_us, to which it is added below.
constexpr std::int64_t kSecond = 1'000'000;

class EngineEvents : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the rows can use window without
  // a null check. Standard error is captured while the application starts, which keeps its
  // messages out of the test's output.
  void SetUp() override {
    ::testing::internal::CaptureStderr();
    // Has to come before the lookup, as the main window is made during the start.
    ASSERT_EQ(run(builder), 0);
    ::testing::internal::GetCapturedStderr();
    window = builder.app.fake_window("main");
    ASSERT_NE(window, nullptr);
    // Puts the window on a page of the service, the common starting point of the rows.
    window->page_uri = kService + "/dashboard";
  }
  FakeBuilder builder;
  // Borrowed from builder.app, so it must not be used longer than the builder beside it lives.
  FakeWindow* window = nullptr;
};

// One row: what the engine raises, and what came of it as text.
struct Row {
  const char* name;
  // Gets the application too, since addresses handed to the system are recorded there and not on
  // the window.
  std::function<std::string(FakeWindow&, fake::FakeApplication&)> event;
  std::string outcome;
};
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring a second ::testing::Test
// base next to the one that comes from EngineEvents.
class EveryVerdict : public EngineEvents, public ::testing::WithParamInterface<Row> {};

TEST_P(EveryVerdict, ReachesTheShellAndBack) { EXPECT_EQ(GetParam().event(*window, builder.app), GetParam().outcome); }

// Each address gets the word opened in front, so a list with nothing in it adds nothing: a dropped
// download reads "cancelled", one handed over reads "cancelled opened" and the address.
std::string opened(const fake::FakeApplication& app) {
  std::string out;
  for (const auto& url : app.opened) out += " opened " + url;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, EveryVerdict,
    ::testing::Values(
        // Permissions: allow, ask (either answer), deny.
        Row{"ServiceNotificationsAllowed",
            [](FakeWindow& w, auto&) {
              // The verdict is taken in its own statement because C++ leaves open which side of a
              // + is worked out first; in one expression the questions could be counted before the
              // request is made. Several rows below keep this order for the same reason.
              const std::string verdict = w.permission_request(kService + "/plan", PermissionKind::Notifications);
              return verdict + " asked " +
                     std::to_string(w.questions.size());
            },
            "allow asked 0"},
        Row{"ServiceCameraAskedAndAllowed",
            [](FakeWindow& w, auto&) {
              // The last argument is the learner's answer, for the case that the shell asks.
              const std::string verdict = w.permission_request(kService + "/plan", PermissionKind::Camera, true);
              // at throws when no question was asked, which fails the row instead of reading past
              // the end.
              return verdict + " " +
                     w.questions.at(0).text;
            },
            "allow Сайт " + std::string(config::SERVICE_APEX_HOST) + " запрашивает доступ к камере. Разрешить?"},
        Row{"ServiceMicrophoneAskedAndRefused",
            [](FakeWindow& w, auto&) {
              // A deny alone could also come from a rule that asks nothing. The count of 1 shows
              // that the question was put and its answer passed on.
              const std::string verdict = w.permission_request(kService + "/plan", PermissionKind::Microphone, false);
              return verdict + " asked " +
                     std::to_string(w.questions.size());
            },
            "deny asked 1"},
        Row{"ForeignFrameOnServicePageDeniedUnasked",
            [](FakeWindow& w, auto&) {
              // The origins listed are the service's page and a foreign frame in it. The ready
              // answer is yes, so asking would end in allow; deny with 0 questions shows that the
              // rule itself turned the frame down.
              const std::string verdict = w.permission_request(kService + "/plan", PermissionKind::Camera, true,
                                                               {{kService}, {"https://video.example"}});
              return verdict + " asked " + std::to_string(w.questions.size());
            },
            "deny asked 0"},
        Row{"PaymentProviderCameraDenied",
            [](FakeWindow& w, auto&) {
              const std::string verdict = w.permission_request(kPay + "/Merchant", PermissionKind::Camera, true);
              return verdict + " asked " +
                     std::to_string(w.questions.size());
            },
            "deny asked 0"},
        Row{"ServiceLocationDenied",
            [](FakeWindow& w, auto&) { return w.permission_request(kService + "/", PermissionKind::Other, true); },
            "deny"},
        Row{"NotificationClickedBringsTheMinimizedWindowBack",
            [](FakeWindow& w, auto&) {
              w.state.minimized = true;
              // Calls recorded during the start would otherwise stand in front of those the hook
              // makes.
              w.calls.clear();
              w.entry.hooks.notification_clicked(w);
              std::string calls;
              for (const std::string& call : w.calls) calls += call + " ";
              // Both the order of the calls and the state they leave are compared, so a window
              // that is shown and focused but still minimized reads as not presented.
              return calls + (w.state.visible && w.state.focused && !w.state.minimized ? "presented" : "not presented");
            },
            "unminimize show set_focus presented"},
        // Downloads: saved under a free name, handed to the system, dropped, no free name.
        Row{"ServiceFileSaved",
            [](FakeWindow& w, auto& app) {
              const std::string notice = w.download(kService + "/files/a.docx", "a.docx");
              return notice + opened(app);
            },
            "Загружен файл «a.docx»"},
        Row{"SameNameGetsANumber",
            [](FakeWindow& w, auto&) {
              // Leaves a.docx in the fake folder, so the second download finds the name taken and
              // gets (1).
              w.download(kService + "/files/a.docx", "a.docx");
              return w.download(kService + "/files/a.docx", "a.docx");
            },
            "Загружен файл «a (1).docx»"},
        Row{"PdfGoesToTheSystem",
            [](FakeWindow& w, auto& app) {
              // The engine's own download is cancelled and the address goes to the system, so both
              // show in the outcome. With the optional arguments left out, the download counts as
              // the learner's click in the page itself.
              const std::string notice = w.download(kService + "/files/g.pdf", "g.pdf");
              return notice + opened(app);
            },
            "cancelled opened " + kService + "/files/g.pdf"},
        Row{"ForeignFileGoesToTheSystem",
            [](FakeWindow& w, auto& app) {
              const std::string notice = w.download("https://files.example/a.docx", "a.docx");
              return notice + opened(app);
            },
            "cancelled opened https://files.example/a.docx"},
        // A download is judged by who started it: only the learner's click in the page itself reaches the system.
        Row{"PageByItselfDoesNotReachTheSystem",
            [](FakeWindow& w, auto& app) {
              // The two flags say whether the page itself started the download and whether the
              // learner clicked. It is the same PDF as above, and without the click it goes
              // nowhere.
              return w.download(kService + "/files/g.pdf", "g.pdf", true, false) + opened(app);
            },
            "cancelled"},
        Row{"ForeignFrameClickDoesNotReachTheSystem",
            [](FakeWindow& w, auto& app) {
              return w.download("https://files.example/a.docx", "a.docx", false, true) + opened(app);
            },
            "cancelled"},
        Row{"FrameDownloadOfTheServiceSaved",
            [](FakeWindow& w, auto& app) {
              // Started by a frame and without a click, yet saved: the flags decide about
              // addresses that would go to the system, not about the service's own files.
              return w.download(kService + "/files/a.docx", "a.docx", false, false) + opened(app);
            },
            "Загружен файл «a.docx»"},
        // Downloads a page starts by itself: one free, then one question for the page.
        Row{"SecondAutomaticDownloadAsksOnce",
            [](FakeWindow& w, auto&) {
              std::string out;
              // The last argument answers yes if a question comes. The first file is free, the
              // second asks, the third and fourth go by that yes: four files, one question.
              for (int i = 0; i < 4; ++i) out += w.download(kService + "/f.txt", "f.txt", true, false, true) + "; ";
              return out + std::to_string(w.questions.size()) + " " + w.questions.at(0).text;
            },
            "Загружен файл «f.txt»; Загружен файл «f (1).txt»; Загружен файл «f (2).txt»; "
            "Загружен файл «f (3).txt»; 1 Сайт " + std::string(config::SERVICE_APEX_HOST) +
                " хочет скачать несколько файлов. Разрешить?"},
        Row{"RefusedForThePageOnlyClicksStillSave",
            [](FakeWindow& w, auto&) {
              std::string out = w.download(kService + "/f.txt", "f.txt", true, false) + "; ";
              // This one asks and gets a no. The next is dropped without a new question, though
              // its ready answer is yes, and the plain click after it still saves, as f (1).txt.
              out += w.download(kService + "/f.txt", "f.txt", true, false, false) + "; ";
              out += w.download(kService + "/f.txt", "f.txt", true, false, true) + "; ";
              out += w.download(kService + "/f.txt", "f.txt") + "; ";
              ++w.page_number;  // the page is left: its answer goes with it
              out += w.download(kService + "/f.txt", "f.txt", true, false) + "; ";
              // The new page spent its free download on the line before the last, so this one asks
              // again and makes the count 2.
              out += w.download(kService + "/f.txt", "f.txt", true, false, true);
              return out + " asked " + std::to_string(w.questions.size());
            },
            "Загружен файл «f.txt»; cancelled; cancelled; Загружен файл «f (1).txt»; Загружен файл «f (2).txt»; "
            "Загружен файл «f (3).txt» asked 2"},
        // Click, fetch the link, download: the learner's input before each makes it the learner's.
        Row{"InputBeforeEachAutomaticDownloadAsksNothing",
            [](FakeWindow& w, auto&) {
              std::string out;
              for (int i = 0; i < 2; ++i) {
                // Repeated inside the loop because one input covers one download; a single call
                // before the loop would not do for a longer run.
                w.page_input();
                out += w.download(kService + "/f.txt", "f.txt", true, false) + "; ";
              }
              return out + "asked " + std::to_string(w.questions.size());
            },
            "Загружен файл «f.txt»; Загружен файл «f (1).txt»; asked 0"},
        Row{"ServiceBlobSaved",
            [](FakeWindow& w, auto& app) {
              // Judged by the address inside the blob, here the service's, so it is saved like any
              // file of the service's own.
              const std::string notice = w.download("blob:" + kService + "/0d1f", "notes.txt");
              return notice + opened(app);
            },
            "Загружен файл «notes.txt»"},
        Row{"ForeignBlobDroppedNotOpened",
            [](FakeWindow& w, auto& app) {
              // The address inside is foreign, and a blob can't be passed to the system, so the
              // download ends with nothing saved and nothing opened.
              const std::string notice = w.download("blob:https://files.example/0d1f", "notes.txt");
              return notice + opened(app);
            },
            "cancelled"},
        Row{"NoFreeNameIsReported",
            [](FakeWindow& w, auto&) {
              w.download_folder.insert("trap.txt");
              // Fills the numbers 1 to 999. A search allowed to go further would find trap
              // (1000).txt free, and the row would fail, so this bound has to follow the limit on
              // numbered names.
              for (int n = 1; n <= 999; ++n) w.download_folder.insert("trap (" + std::to_string(n) + ").txt");
              return w.download(kService + "/trap.txt", "trap.txt");
            },
            "Не удалось загрузить файл: в папке загрузок слишком много файлов с таким именем. Переименуйте или "
            "удалите лишние и скачайте файл ещё раз."},
        // A crashed web process: reload, then the notice, then reload again after a while.
        Row{"FirstCrashReloads",
            [](FakeWindow& w, auto&) {
              w.web_process_ended();
              return "reloads " + std::to_string(w.view.reloads) + " pages " + std::to_string(w.shown_pages.size());
            },
            "reloads 1 pages 0"},
        Row{"SecondCrashShowsTheNotice",
            [](FakeWindow& w, auto&) {
              w.web_process_ended();
              // One second lies inside the crash window, so this crash brings a page and no
              // reload: reloads stays at 1.
              w.web_process_ended(kSecond);
              // The size is compared first, so the index below is not used on an empty list.
              const bool notice = w.shown_pages.size() == 1 &&
                                  w.shown_pages[0].find("Страница перестала работать") != std::string::npos;
              return "reloads " + std::to_string(w.view.reloads) + (notice ? " notice" : " no notice");
            },
            "reloads 1 notice"},
        Row{"CrashLongAfterReloadsAgain",
            [](FakeWindow& w, auto&) {
              w.web_process_ended();
              // 61 seconds lie past the window, so the second crash is answered like a first one
              // and reloads reaches 2.
              w.web_process_ended(61 * kSecond);
              return "reloads " + std::to_string(w.view.reloads);
            },
            "reloads 2"},
        // Failed loads: a notice in place, or the engine's own way.
        Row{"RefusedShowsTheNotice",
            [](FakeWindow& w, auto&) {
              const bool shown = w.load_failed(kService + "/plan", LoadErrorKind::ConnectionRefused);
              // The words are checked along with the answer, because the notice differs by the
              // kind of failure.
              return std::string(shown ? "shown" : "not shown") +
                     (w.shown_pages.at(0).find("не принимает подключения") != std::string::npos ? " refused" : "");
            },
            "shown refused"},
        Row{"CertificateShowsItsNotice",
            [](FakeWindow& w, auto&) {
              w.load_failed(kService + "/plan", LoadErrorKind::Certificate);
              return std::string(w.shown_pages.at(0).find("Небезопасное подключение") != std::string::npos ? "tls" : "?");
            },
            "tls"},
        Row{"CancelledShowsNothing",
            [](FakeWindow& w, auto&) {
              // A cancelled load is nothing to report, so the answer is false and no page takes
              // the place of the current one.
              return std::string(w.load_failed(kService + "/plan", LoadErrorKind::Cancelled) ? "shown" : "not shown");
            },
            "not shown"},
        Row{"ServicesOwnErrorPageStays",
            [](FakeWindow& w, auto&) {
              // The 404 means that the server did answer, and a notice would cover the page it
              // sent.
              const platform::LoadOutcome not_found{false, LoadErrorKind::Network, 404, false};
              return std::string(w.load_failed(kService + "/plan", not_found) ? "shown" : "not shown");
            },
            "not shown"},
        // A page that stops answering: asked about after a few seconds, reloaded on "yes".
        Row{"HungPageAskedThenReloaded",
            [](FakeWindow& w, auto&) {
              using platform::HangEvent;
              const auto first = w.page_hang(HangEvent::Unresponsive, kSecond);
              // Uses the time named in the first answer, so the row does not depend on how long
              // the shell chooses to wait before it asks.
              const auto asked = w.page_hang(HangEvent::Check, first.check_at_us);
              // Raised as the learner's yes to the question would be, a second after it was put.
              // The reload is counted on the view.
              w.page_hang(HangEvent::Reload, first.check_at_us + kSecond);
              return (asked.ask ? asked.question.text + " / " + asked.question.yes : std::string("not asked")) +
                     " / reloads " + std::to_string(w.view.reloads);
            },
            "Страница не отвечает / Перезагрузить / reloads 1"},
        // Leaving a page with typed work.
        Row{"LeaveAsksInRussian",
            [](FakeWindow& w, auto&) {
              const auto q = w.leave_asked();
              // q is tested before its fields are read, since there may be no question at all. The
              // word default is added when yes is the preset answer.
              return q ? q->text + " / " + q->detail + " / " + q->no + " / " + q->yes +
                             (q->yes_by_default ? " default" : "")
                       : std::string("none");
            },
            "Покинуть страницу? / Введённые на странице данные могут не сохраниться. / Остаться / Покинуть default"},
        // Spelling follows the system's languages.
        Row{"SpellingFromTheSystem",
            [](FakeWindow& w, auto&) {
              std::string out;
              // The encoding is cut from uk_UA.UTF-8, uk adds nothing beside uk_UA, and C names no
              // language, so three entries come down to one.
              for (const auto& l : w.entry.hooks.spelling_languages({"uk_UA.UTF-8", "uk", "C"})) out += l + " ";
              return out;
            },
            "uk_UA "}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Granted before the service's pages ask.
TEST_F(EngineEvents, NotificationOriginsAreOnTheEntry) {
  // Fatal, so that the index below is not used on an empty list. The service's own origin has to
  // come first.
  ASSERT_EQ(window->entry.notification_origins.size(), 2u);
  EXPECT_EQ(window->entry.notification_origins[0].origin(), kService);
}

}  // namespace
}  // namespace kelvor
