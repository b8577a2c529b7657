// Load failures: the class of each cause, the notices' words, and the notice page.

#include "core/load_failure.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvor {
namespace {

using K = LoadErrorKind;
using F = LoadFailure;

// (success, status, HTTP code, download started) as the engines report them.
struct Row {
  const char* name;
  LoadOutcome outcome;
  F expected;
};
// googletest finds this overload by argument-dependent lookup and prints the row's name in place
// of a dump of its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Holds no state; the fixture exists so that each table row runs and fails as a test of its own.
class LoadFailureClasses : public ::testing::TestWithParam<Row> {};

TEST_P(LoadFailureClasses, ByWhatTheEngineReports) {
  EXPECT_EQ(classify_load_failure(GetParam().outcome), GetParam().expected);
}

// The error kind alone does not settle the class. Network gives Other with HTTP code 0 but NotOurs
// with 404, because a code means that the server answered. Aborted gives Other only when there is
// neither a code nor a download; with code 200, or with a started download, it is NotOurs. The
// last argument turns the row name into the test name, so names must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailureClasses,
    ::testing::Values(Row{"ConnectionRefused", {false, K::ConnectionRefused, 0, false}, F::Refused},
                      Row{"NetworkUnreachable", {false, K::NetworkUnreachable, 0, false}, F::Unreachable},
                      Row{"HostUnreachable", {false, K::HostUnreachable, 0, false}, F::Unreachable},
                      Row{"TimedOut", {false, K::TimedOut, 0, false}, F::TimedOut},
                      Row{"NameNotResolved", {false, K::NameNotResolved, 0, false}, F::NameNotFound},
                      Row{"Certificate", {false, K::Certificate, 0, false}, F::Certificate},
                      Row{"OtherTransportFailure", {false, K::Network, 0, false}, F::Other},
                      Row{"ConnectionDroppedBeforeAnAnswer", {false, K::Aborted, 0, false}, F::Other},
                      Row{"CancelledIsNotOurs", {false, K::Cancelled, 0, false}, F::NotOurs},
                      Row{"PolicyIsNotOurs", {false, K::NotNetwork, 0, false}, F::NotOurs},
                      // The server's own page of an HTTP error stays.
                      Row{"NotFoundPageIsTheServices", {false, K::Network, 404, false}, F::NotOurs},
                      Row{"ForbiddenPageIsTheServices", {false, K::Network, 403, false}, F::NotOurs},
                      Row{"ServerErrorPageIsTheServices", {false, K::Network, 500, false}, F::NotOurs},
                      // window.stop() after the answer came.
                      Row{"StoppedByThePage", {false, K::Aborted, 200, false}, F::NotOurs},
                      // A click that became a download.
                      Row{"BecameADownload", {false, K::Aborted, 0, true}, F::NotOurs},
                      Row{"Success", {true, K::Network, 200, false}, F::NotOurs}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

struct TextRow {
  const char* name;
  F failure;
  // May be empty; the sentence must then close up around the missing name without a doubled space.
  std::string host;
  std::string text;
};
void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class LoadFailureTexts : public ::testing::TestWithParam<TextRow> {};

TEST_P(LoadFailureTexts, SayWhatToDoAndRetry) {
  const TextRow& row = GetParam();
  const Notice n = load_failure_notice(row.failure, row.host, "https://kelvor.ru/plan");
  EXPECT_EQ(n.text, row.text);
  EXPECT_EQ(n.button, "Повторить");
  EXPECT_EQ(n.retry_uri, "https://kelvor.ru/plan");
}

// The texts are compared whole, so a change of wording has to be made here too. The Other row
// passes a host, yet its expected text names no server.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadFailureTexts,
    ::testing::Values(
        TextRow{"Refused", F::Refused, "kelvor.ru",
                "Сервер kelvor.ru не принимает подключения. Возможно, он временно недоступен — попробуйте ещё раз "
                "через несколько минут."},
        TextRow{"RefusedWithoutHost", F::Refused, "",
                "Сервер не принимает подключения. Возможно, он временно недоступен — попробуйте ещё раз через "
                "несколько минут."},
        TextRow{"Unreachable", F::Unreachable, "kelvor.ru",
                "Нет связи с сервером kelvor.ru. Проверьте подключение к интернету и попробуйте ещё раз."},
        TextRow{"NameNotFound", F::NameNotFound, "www.kelvor.ru",
                "Не удалось найти сервер www.kelvor.ru. Проверьте подключение к интернету и попробуйте ещё раз."},
        TextRow{"TimedOut", F::TimedOut, "kelvor.ru",
                "Сервер kelvor.ru слишком долго не отвечает. Попробуйте ещё раз чуть позже."},
        TextRow{"Certificate", F::Certificate, "kelvor.ru",
                "Не удалось проверить сертификат безопасности сервера kelvor.ru, поэтому страница не открыта. "
                "Проверьте, что на компьютере установлены правильные дата и время, и попробуйте ещё раз."},
        TextRow{"Other", F::Other, "kelvor.ru",
                "Страница не загрузилась из-за ошибки сети. Проверьте подключение к интернету и попробуйте ещё "
                "раз."}),
    [](const ::testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

// The certificate case is told apart by its title as well as its text; a timeout keeps the general
// title.
TEST(LoadFailureNotice, CertificateHasATitleOfItsOwn) {
  EXPECT_EQ(load_failure_notice(F::Certificate, "kelvor.ru", "https://kelvor.ru/").title, "Небезопасное подключение");
  EXPECT_EQ(load_failure_notice(F::TimedOut, "kelvor.ru", "https://kelvor.ru/").title, "Не удалось открыть страницу");
}

TEST(LoadFailureNotice, HostComesFromTheFailedAddress) {
  // The port must not reach the text: the expected sentence has its full stop directly after the
  // host, so ":8443" in between would make the search fail.
  const auto page = handle_load_failure("https://www.kelvor.ru:8443/plan", {false, K::NameNotResolved, 0, false});
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("Не удалось найти сервер www.kelvor.ru."), std::string::npos) << *page;
  // A Cancelled outcome classifies as NotOurs, and for that class no page is made at all.
  EXPECT_FALSE(handle_load_failure("https://kelvor.ru/", {false, K::Cancelled, 0, false}));
  // TimedOut would normally get a page, so here the empty address is what prevents it.
  EXPECT_FALSE(handle_load_failure("", {false, K::TimedOut, 0, false}));
}

TEST(NoticePage, EscapesWhatItShows) {
  // The fields are title, text, button and retry address. The address holds a double quote, which
  // would end the data-href attribute early if it were written as it is.
  const std::string page = notice_page({"<T>", "a & b", "Повторить", "https://kelvor.ru/x?a=\"'><script>"});
  // Checking that the raw form is absent matters beside finding the escaped one, because a page
  // could show the same value twice and escape it only once.
  EXPECT_EQ(page.find("<T>"), std::string::npos);
  EXPECT_NE(page.find("&lt;T&gt;"), std::string::npos);
  EXPECT_NE(page.find("a &amp; b"), std::string::npos);
  EXPECT_NE(page.find("data-href=\"https://kelvor.ru/x?a=&quot;&#39;&gt;&lt;script&gt;\""), std::string::npos) << page;
  // The search includes the quote and bracket before the tag, so a script element of the page's
  // own would not trip it.
  EXPECT_EQ(page.find("'><script>"), std::string::npos);
}

}  // namespace
}  // namespace kelvor
