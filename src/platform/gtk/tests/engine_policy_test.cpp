/*
 * Checks the backend's policy functions with direct calls and no window, web view or main loop.
 * Most tests walk a local table of cases, and SCOPED_TRACE names the row so that a failure inside
 * the loop can be told from its neighbours. EXPECT is used rather than ASSERT, so a failing row
 * does not hide those after it. The tests share no state and can run in any order. GIO is included
 * for the error codes that feed the load-failure table.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/gtk/engine_policy.hpp"

namespace kelvor::platform::gtk {
namespace {

// The expected lists are compared in order, not as sets. In the LANGUAGE row, "uk_UA.UTF-8",
// "uk_UA" and "uk" give the single entry uk_UA, and the bare "en" after "en_GB" adds no en_US. The
// fallback pair appears only when nothing usable is left: in the last row even "ru-RU" is skipped,
// because it has a hyphen where a locale name has an underscore.
TEST(EnginePolicy, SpellingFollowsSystemLanguages) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V system;
    V expected;
  };
  const Case cases[] = {
      {"C locale falls back to Russian and English", {"C"}, {"ru_RU", "en_US"}},
      {"nothing at all", {}, {"ru_RU", "en_US"}},
      {"glib's list for ru_RU.UTF-8", {"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"}, {"ru_RU"}},
      {"LANGUAGE with two entries", {"uk_UA.UTF-8", "uk_UA", "uk", "en_GB", "en", "C"}, {"uk_UA", "en_GB"}},
      {"bare codes take the shipped territory", {"ru", "en", "C"}, {"ru_RU", "en_US"}},
      {"a modifier is dropped", {"sr_RS@latin", "sr_RS", "sr", "C"}, {"sr_RS"}},
      {"three-letter language", {"kab_DZ.UTF-8", "C"}, {"kab_DZ"}},
      {"POSIX and junk are skipped", {"POSIX", "x", "ru-RU", "C.UTF-8"}, {"ru_RU", "en_US"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spelling_languages(c.system), c.expected);
  }
}

TEST(EnginePolicy, SecondCrashSoonAfterTheFirstShowsTheNotice) {
  // Times are in microseconds, the unit of kCrashLoopWindowUs, so s is one second.
  constexpr std::int64_t s = 1'000'000;
  struct Case {
    const char* name;
    // A last of 0 stands for no earlier crash.
    std::int64_t now, last;
    CrashAction expected;
  };
  // The window is half-open: a gap of kCrashLoopWindowUs - 1 still shows the notice, while a gap
  // of exactly kCrashLoopWindowUs reloads again. A change from < to <= in the comparison would
  // break the fourth row.
  const Case cases[] = {
      {"first crash ever", 500 * s, 0, CrashAction::Reload},
      {"second within a second", 501 * s, 500 * s, CrashAction::ShowNotice},
      {"just inside the window", 500 * s + kCrashLoopWindowUs - 1, 500 * s, CrashAction::ShowNotice},
      {"at the window's end", 500 * s + kCrashLoopWindowUs, 500 * s, CrashAction::Reload},
      {"long after", 5000 * s, 500 * s, CrashAction::Reload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(crash_action(c.now, c.last), c.expected);
  }
}

TEST(EnginePolicy, LoadFailuresByCause) {
  struct Case {
    const char* name;
    ErrorDomain domain;
    // A plain int, because a code has a meaning only together with its domain.
    int code;
    LoadFailure expected;
  };
  // Cancellation is NotOurs in both the Io and the EngineNetwork domain, so a check on the domain
  // alone is not enough. A temporary resolver failure counts as NameNotFound, and a closed
  // connection has no cause of its own and falls to Other.
  const Case cases[] = {
      {"connection refused", ErrorDomain::Io, G_IO_ERROR_CONNECTION_REFUSED, LoadFailure::Refused},
      {"network unreachable", ErrorDomain::Io, G_IO_ERROR_NETWORK_UNREACHABLE, LoadFailure::Unreachable},
      {"host unreachable", ErrorDomain::Io, G_IO_ERROR_HOST_UNREACHABLE, LoadFailure::Unreachable},
      {"timed out", ErrorDomain::Io, G_IO_ERROR_TIMED_OUT, LoadFailure::TimedOut},
      {"connection closed", ErrorDomain::Io, G_IO_ERROR_CONNECTION_CLOSED, LoadFailure::Other},
      {"cancelled by the shell", ErrorDomain::Io, G_IO_ERROR_CANCELLED, LoadFailure::NotOurs},
      {"name not found", ErrorDomain::Resolver, G_RESOLVER_ERROR_NOT_FOUND, LoadFailure::NameNotFound},
      {"resolver failed for now", ErrorDomain::Resolver, G_RESOLVER_ERROR_TEMPORARY_FAILURE, LoadFailure::NameNotFound},
      {"bad certificate", ErrorDomain::Tls, G_TLS_ERROR_BAD_CERTIFICATE, LoadFailure::Certificate},
      {"engine transport error", ErrorDomain::EngineNetwork, 300, LoadFailure::Other},
      {"engine cancelled", ErrorDomain::EngineNetwork, 302, LoadFailure::NotOurs},
      {"policy or download: not ours", ErrorDomain::Other, 100, LoadFailure::NotOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_load_failure(c.domain, c.code), c.expected);
  }
}

TEST(EnginePolicy, CertificateNoticeSendsToTheClockAndRetriesOnly) {
  const Notice n = load_failure_notice(LoadFailure::Certificate, "kelvor.ru", "https://kelvor.ru/plan");
  EXPECT_NE(n.text.find("дата и время"), std::string::npos) << n.text;
  EXPECT_NE(n.text.find("kelvor.ru"), std::string::npos) << n.text;
  EXPECT_EQ(n.button, "Повторить");
  // The advice about date and time belongs to certificates alone: a wrong clock makes a valid
  // certificate look expired or not yet valid, but explains none of these failures.
  for (LoadFailure f : {LoadFailure::Refused, LoadFailure::Unreachable, LoadFailure::NameNotFound, LoadFailure::TimedOut,
                        LoadFailure::Other}) {
    const Notice other = load_failure_notice(f, "kelvor.ru", "https://kelvor.ru/plan");
    EXPECT_EQ(other.button, "Повторить");
    EXPECT_EQ(other.text.find("дата и время"), std::string::npos) << other.text;
  }
}

TEST(EnginePolicy, NoticePageEscapesWhatItShows) {
  // The address holds both kinds of quote and angle brackets: unescaped, its double quote would
  // end the data-href attribute and the rest would be read as markup.
  const std::string page = notice_page({"<T>", "a & b", "Повторить", "https://kelvor.ru/x?a=\"'><script>"});
  EXPECT_EQ(page.find("<T>"), std::string::npos);
  EXPECT_NE(page.find("&lt;T&gt;"), std::string::npos);
  EXPECT_NE(page.find("a &amp; b"), std::string::npos);
  EXPECT_NE(page.find("data-href=\"https://kelvor.ru/x?a=&quot;&#39;&gt;&lt;script&gt;\""), std::string::npos) << page;
  // The check above finds one escaped copy; this one makes sure that no raw copy stands elsewhere
  // in the page.
  EXPECT_EQ(page.find("'><script>"), std::string::npos);
}

TEST(EnginePolicy, PermissionsByKindAndOrigin) {
  struct Case {
    const char* name;
    PermissionKind kind;
    bool service;
    PermissionVerdict expected;
  };
  // With service false, each row is denied whatever the kind. With it true, notifications pass
  // without a question, the camera and microphone kinds ask, and Other is still denied.
  const Case cases[] = {
      {"service notifications, no question", PermissionKind::Notifications, true, PermissionVerdict::Allow},
      {"service camera asks", PermissionKind::Camera, true, PermissionVerdict::Ask},
      {"service microphone asks", PermissionKind::Microphone, true, PermissionVerdict::Ask},
      {"service camera and microphone ask", PermissionKind::CameraAndMicrophone, true, PermissionVerdict::Ask},
      {"service location and the like", PermissionKind::Other, true, PermissionVerdict::Deny},
      {"payment host or foreign notifications", PermissionKind::Notifications, false, PermissionVerdict::Deny},
      {"foreign camera", PermissionKind::Camera, false, PermissionVerdict::Deny},
      {"foreign microphone", PermissionKind::CameraAndMicrophone, false, PermissionVerdict::Deny},
      {"foreign other", PermissionKind::Other, false, PermissionVerdict::Deny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(permission_verdict(c.kind, c.service), c.expected);
  }
  // The combined kind gives one question that names both devices, not two questions in a row.
  EXPECT_EQ(permission_question(PermissionKind::CameraAndMicrophone, "kelvor.ru"),
            "Сайт kelvor.ru запрашивает доступ к камере и микрофону. Разрешить?");
}

}  // namespace
}  // namespace kelvor::platform::gtk
